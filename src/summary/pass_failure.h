#ifndef TSUMMARY_SUMMARY_PASS_FAILURE_H_
#define TSUMMARY_SUMMARY_PASS_FAILURE_H_

// Why a pass failed: the step, and the system's error where a call failed.
// The console tells the user which kind of thing went wrong; the step
// and the error tell a test, or a reader of the code, exactly which.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tsummary {

/// The step of a pass that failed. What each is called and what the
/// console says of it stand in kFailedSteps, below.
enum class FailedStep {
  openForReading,     ///< missing, unreadable, or not a regular file
  foreignLink,        ///< another user could have put a link on its way
  foreignMount,       ///< another user could have put a mount on its way
  foreignSecondName,  ///< another user could have given the file a second name
  kernelLink,         ///< a link of the kernel's on its way, whose text is no path
  noNameLeft,         ///< the file has no name left
  read,               ///< a read failed, in either pass
  timeOutOfRange,     ///< a time, or a step between two, overflows a double
  resolvePath,        ///< the name's links or directory cannot be resolved
  openDirectory,      ///< its directory cannot be opened
  openForWriting,     ///< the file may not be written (read-only, say)
  notTheSameFile,     ///< the name now denotes another file than was read
  createTemporary,    ///< no new file can be made beside it
  noNewFileAllowed,   ///< its directory refuses the user a new file
  copyAttributes,     ///< the new file cannot take the original's mode or attributes
  groupNotKept,       ///< the new file cannot have its group, whose bits are not the others'
  ownerNotKept,       ///< the new file cannot have its owner, who would lose access
  modeNotKept,        ///< the new file cannot have its set-user- or set-group-ID bit
  accessListNotKept,  ///< the new file cannot have the original's access control list
  attributesNotKept,  ///< the new file cannot have a label, capability or list of attributes
  write,              ///< writing the new content failed (full disk, say)
  flushToDisk,        ///< flushing or closing the new content failed
  lookAgain,          ///< the last look at the file before the rename failed
  rename,             ///< putting the new content in place failed
  flushDirectory,     ///< the rename is done, but flushing it to disk failed
  contentChanged,     ///< the second reading saw other bytes than the first
  fileChanged,        ///< the file's size or times changed since it was opened
  otherWriter,        ///< another process holds the file open for writing
  nameReplaced,       ///< the name no longer denotes the file that was read
};

/// What the console says of a step: the words before the file's name and
/// those after it. Steps that share their words share a console line: the
/// user is told which kind of thing went wrong, not which call.
struct StepWording {
  FailedStep step;
  std::string_view name;
  std::string_view before;
  std::string_view after;
};

namespace wording {
inline constexpr std::string_view kOpening = "Error opening ";
inline constexpr std::string_view kReading = "Error reading ";
inline constexpr std::string_view kWriting = "Error writing ";
inline constexpr std::string_view kForReading = " for reading.";
inline constexpr std::string_view kForWriting = " for writing.";
inline constexpr std::string_view kEnd = ".";
}  // namespace wording

/// Every step, in the enum's order. A refusal ("another process...", "it
/// changed...") is not a failure to write: nothing went wrong, but
/// replacing the file now would lose someone else's work, or let in someone
/// the file keeps out, and the user needs to know whose move it was or what
/// to change. A directory that allows no new file is named as such: the file
/// itself may be written, and the user would look for the fault there. A
/// time out of range has its line number after these words.
inline constexpr StepWording kFailedSteps[] = {
    {FailedStep::openForReading, "openForReading", wording::kOpening, wording::kForReading},
    {FailedStep::foreignLink, "foreignLink", wording::kReading,
     ": another user could have put a link on its way."},
    {FailedStep::foreignMount, "foreignMount", wording::kReading,
     ": another user could have put a mount on its way."},
    {FailedStep::foreignSecondName, "foreignSecondName", wording::kReading,
     ": another user could have given it a second name."},
    {FailedStep::kernelLink, "kernelLink", wording::kReading,
     ": a link on its way is the kernel's, not a path."},
    {FailedStep::noNameLeft, "noNameLeft", wording::kReading, ": it has no name left."},
    {FailedStep::read, "read", wording::kReading, wording::kEnd},
    {FailedStep::timeOutOfRange, "timeOutOfRange", wording::kReading,
     ": time out of range on line "},
    {FailedStep::resolvePath, "resolvePath", wording::kOpening, wording::kForWriting},
    {FailedStep::openDirectory, "openDirectory", wording::kOpening, wording::kForWriting},
    {FailedStep::openForWriting, "openForWriting", wording::kOpening, wording::kForWriting},
    {FailedStep::notTheSameFile, "notTheSameFile", wording::kWriting,
     ": it was replaced or moved while it was being summarised."},
    {FailedStep::createTemporary, "createTemporary", wording::kOpening, wording::kForWriting},
    {FailedStep::noNewFileAllowed, "noNewFileAllowed", wording::kWriting,
     ": its directory allows no new file."},
    {FailedStep::copyAttributes, "copyAttributes", wording::kOpening, wording::kForWriting},
    {FailedStep::groupNotKept, "groupNotKept", wording::kWriting,
     ": its group cannot be kept."},
    {FailedStep::ownerNotKept, "ownerNotKept", wording::kWriting,
     ": its owner cannot be kept."},
    {FailedStep::modeNotKept, "modeNotKept", wording::kWriting,
     ": its set-user-ID or set-group-ID bit cannot be kept."},
    {FailedStep::accessListNotKept, "accessListNotKept", wording::kWriting,
     ": its access list cannot be kept."},
    {FailedStep::attributesNotKept, "attributesNotKept", wording::kWriting,
     ": its security attributes cannot be kept."},
    {FailedStep::write, "write", wording::kWriting, wording::kEnd},
    {FailedStep::flushToDisk, "flushToDisk", wording::kWriting, wording::kEnd},
    {FailedStep::lookAgain, "lookAgain", wording::kWriting, wording::kEnd},
    {FailedStep::rename, "rename", wording::kWriting, wording::kEnd},
    {FailedStep::flushDirectory, "flushDirectory", wording::kWriting, wording::kEnd},
    {FailedStep::contentChanged, "contentChanged", wording::kWriting,
     ": it changed while it was being summarised."},
    {FailedStep::fileChanged, "fileChanged", wording::kWriting,
     ": it changed while it was being summarised."},
    {FailedStep::otherWriter, "otherWriter", wording::kWriting,
     ": another process has it open for writing."},
    {FailedStep::nameReplaced, "nameReplaced", wording::kWriting,
     ": it was replaced or moved while it was being summarised."},
};

/// The table's entry for `step`.
constexpr const StepWording& wordingOf(FailedStep step) {
  return kFailedSteps[static_cast<std::size_t>(step)];
}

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

/// A system call's failure as the platform-free code sees it: an errno
/// value on every platform (a platform unit translates its own codes
/// before they leave it), 0 for none. It becomes a PassFailure where the
/// step that made the call is known.
struct SystemError {
  int code = 0;
  explicit operator bool() const { return code != 0; }
  PassFailure at(FailedStep step) const { return PassFailure{step, code}; }
};

/// The console line for `failure` in the file named `fileName`, in the
/// pieces it is written in; `number` holds the digits of a line number.
struct FailureLine {
  char number[24] = {};
  std::array<std::string_view, 7> parts;
};

/// Fills `line` with the pieces of the failure's console line, without its
/// line end. Allocates nothing: they point into `failure`, `fileName`, the
/// table and `line` itself.
void composeFailureLine(const PassFailure& failure, std::string_view fileName,
                        FailureLine& line);

/// The line the console shows for `failure` in the file named `fileName`,
/// without its line end.
std::string failureMessage(const PassFailure& failure, std::string_view fileName);

/// Writes that line to standard output, with a line end. Allocates nothing:
/// memory may be what ran out.
void showFailure(const PassFailure& failure, std::string_view fileName);

/// The step's name, for test messages.
constexpr std::string_view stepName(FailedStep step) { return wordingOf(step).name; }

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_PASS_FAILURE_H_
