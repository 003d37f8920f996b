#include "summary/target_file.h"

#include <cerrno>

namespace tsummary {

std::optional<PassFailure> lookAtTargetAfresh(const TargetFile& target, const FileStatus& read) {
  // A look that fails says nothing about the file: it is reported as the
  // error it is, not as a change that nobody made.
  FileStatus now;
  if (SystemError error = statusAfresh(target, now)) {
    if (error.code == ENOENT) return PassFailure{FailedStep::nameReplaced};
    return error.at(FailedStep::lookAgain);
  }
  // The name first: moving or replacing a file also changes the status of
  // the file that was read, and the user is better told the larger news.
  if (!now.sameFileAs(read)) return PassFailure{FailedStep::nameReplaced};
  if (now.size != read.size || now.modified != read.modified || now.changed != read.changed) {
    return PassFailure{FailedStep::fileChanged};
  }
  return std::nullopt;
}

}  // namespace tsummary
