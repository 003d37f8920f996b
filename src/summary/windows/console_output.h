#ifndef TSUMMARY_SUMMARY_WINDOWS_CONSOLE_OUTPUT_H_
#define TSUMMARY_SUMMARY_WINDOWS_CONSOLE_OUTPUT_H_

#include <windows.h>

#include <cstddef>
#include <string_view>

namespace tsummary::windows {

/// Standard output as the tool writes it on Windows. Each "\n" becomes
/// CR LF here, since nothing translates line ends behind the tool's back.
/// A console is given the text as UTF-16 (WriteConsoleW), so that a name in
/// any script shows as itself whatever the console's code page; a file or
/// a pipe is given the bytes. Holds the text until flush() or until its
/// buffer fills, and allocates nothing: a failure must show when memory has
/// run out. Write errors are not acted on: a closed or full standard
/// output must not stop the work on the files.
class ConsoleOutput {
 public:
  explicit ConsoleOutput(HANDLE handle);
  /// What is still held is written out when the program ends normally.
  ~ConsoleOutput() { flush(); }
  ConsoleOutput(const ConsoleOutput&) = delete;
  ConsoleOutput& operator=(const ConsoleOutput&) = delete;

  void write(std::string_view text);
  void flush();

 private:
  // Writes out the buffer. Unless `whole`, the start of a character cut
  // off at its end waits for the rest.
  void writeOut(bool whole);

  HANDLE handle_;
  bool console_;
  char buffer_[4096];
  std::size_t used_ = 0;
};

}  // namespace tsummary::windows

#endif  // TSUMMARY_SUMMARY_WINDOWS_CONSOLE_OUTPUT_H_
