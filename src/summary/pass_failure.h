#ifndef TSUMMARY_SUMMARY_PASS_FAILURE_H_
#define TSUMMARY_SUMMARY_PASS_FAILURE_H_

// Why a pass failed: the step, and the system's error where a call failed.
// The console tells the user which kind of thing went wrong; the step
// and the error tell a test, or a reader of the code, exactly which.

#include <cstdint>
#include <string>
#include <string_view>

namespace tsummary {

/// The step of a pass that failed, grouped by the console line it gives.
enum class FailedStep {
  // "Error opening NAME for reading."
  openForReading,     ///< missing, unreadable, or not a regular file
  // "Error reading NAME."
  read,               ///< a read failed, in either pass
  // "Error reading NAME: time out of range on line N."
  timeOutOfRange,     ///< a time, or a step between two, overflows a double
  // "Error opening NAME for writing."
  resolvePath,        ///< the name's links or directory cannot be resolved
  openDirectory,      ///< its directory cannot be opened
  openForWriting,     ///< the file may not be written (read-only, say)
  notTheSameFile,     ///< the name now denotes another file than was read
  createTemporary,    ///< no new file can be made beside it
  copyAttributes,     ///< the new file cannot take the original's mode or attributes
  // "Error writing NAME."
  write,              ///< writing the new content failed (full disk, say)
  flushToDisk,        ///< flushing or closing the new content failed
  lookAgain,          ///< the last look at the file before the rename failed
  rename,             ///< putting the new content in place failed
  flushDirectory,     ///< the rename is done, but flushing it to disk failed
  // "Error writing NAME: it changed while it was being summarised."
  contentChanged,     ///< the second reading saw other bytes than the first
  fileChanged,        ///< the file's size or times changed since it was opened
  // "Error writing NAME: another process has it open for writing."
  otherWriter,        ///< another process holds the file open for writing
  // "Error writing NAME: it was replaced or moved while it was being summarised."
  nameReplaced,       ///< the name no longer denotes the file that was read
};

struct PassFailure {
  FailedStep step;
  /// The errno of the system call that failed; 0 where none did.
  int error = 0;
  /// With timeOutOfRange: the line, counted from 1.
  std::uint64_t lineNumber = 0;
  /// A file the failure had to leave in the file's directory, by its name
  /// there: one that another process may still write, or one the
  /// directory lets no one remove. The line names it.
  std::string leftBehind = {};
};

/// The line the console shows for `failure` in the file named `fileName`,
/// without its line end.
std::string failureMessage(const PassFailure& failure, std::string_view fileName);

/// Writes that line to standard output, with a line end. Allocates nothing:
/// memory may be what ran out.
void showFailure(const PassFailure& failure, std::string_view fileName);

/// The step's name, for test messages.
std::string_view stepName(FailedStep step);

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_PASS_FAILURE_H_
