#ifndef TSUMMARY_SUMMARY_CONSOLE_H_
#define TSUMMARY_SUMMARY_CONSOLE_H_

// Every message goes to standard output as raw bytes: a file name or a row
// echoed there is never translated.

#include <initializer_list>
#include <string>
#include <string_view>

namespace tsummary {

/// Makes sure that standard input, output and error are open, giving any
/// that the caller left closed to the null device: where a closed one is
/// the lowest free descriptor, the next file the process opens would take
/// its place, and whatever is written to it (the C++ runtime's own
/// messages, say) would go into that file. Returns false if one stays
/// closed; no file may be opened then. Call it first thing.
bool openStandardStreams();

/// Writes `parts` without flushing; a "\n" inside them ends a line.
void writeText(std::initializer_list<std::string_view> parts);

/// Writes `parts` and a line end, and flushes.
void writeLine(std::initializer_list<std::string_view> parts);

/// Shows `prompt`, then reads one whitespace-delimited word from standard
/// input: leading whitespace (empty lines included) is skipped, and the
/// word ends at the next whitespace byte, which is consumed, or at the end
/// of input. From a pipe or a file nothing after that is read. From a
/// terminal the rest of that byte's line is read too, unless the byte ended
/// it, so that none of it is left for the next program that reads there
/// (the shell would run it as a command); lines typed ahead after it stay.
/// Empty when input ends first.
std::string promptForWord(std::string_view prompt);

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_CONSOLE_H_
