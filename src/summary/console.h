#ifndef TSUMMARY_SUMMARY_CONSOLE_H_
#define TSUMMARY_SUMMARY_CONSOLE_H_

// Every message goes to standard output as raw bytes: a file name or a row
// echoed there is never translated.

#include <initializer_list>
#include <string_view>

namespace tsummary {

/// Writes `parts` without flushing; a "\n" inside them ends a line.
void writeText(std::initializer_list<std::string_view> parts);

/// Writes `parts` and a line end, and flushes.
void writeLine(std::initializer_list<std::string_view> parts);

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_CONSOLE_H_
