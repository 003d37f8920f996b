#include "summary/last_look.h"

#include <cerrno>

namespace tsummary {

std::optional<PassFailure> lastLook(InputFile& input, const ReplacementFile& output) {
  // The watch first, so that no write can slip in between the looks below
  // and the replacement: any that comes after it is seen.
  const InputFile::WriterWatch watch = input.watchForWriters();
  // The name first: moving or replacing a file also changes the status of
  // the file that was read, and the user is better told the larger news.
  // A look that fails says nothing about the file: it is reported as the
  // error it is, not as a change that nobody made.
  FileStatus named;
  if (SystemError error = output.lookAtName(named)) {
    if (error.code == ENOENT) return PassFailure{FailedStep::nameReplaced};
    return error.at(FailedStep::lookAgain);
  }
  if (!named.sameFileAs(input.status())) return PassFailure{FailedStep::nameReplaced};
  // The name's status is the file's, asked afresh.
  if (!input.unchangedAt(named)) return PassFailure{FailedStep::fileChanged};
  if (watch == InputFile::WriterWatch::writerPresent) {
    return PassFailure{FailedStep::otherWriter};
  }
  return std::nullopt;
}

}  // namespace tsummary
