#include "summary/last_look.h"

namespace tsummary {

std::optional<PassFailure> lastLook(InputFile& input, const ReplacementFile& output) {
  // The watch first, so that no write can slip in between the look below
  // and the replacement: any that comes after it is seen.
  const InputFile::WriterWatch watch = input.watchForWriters();
  // What the name and the file show comes before a writer: it is the
  // larger news.
  if (auto failure = output.lookAtOriginal()) return failure;
  if (watch == InputFile::WriterWatch::writerPresent) {
    return PassFailure{FailedStep::otherWriter};
  }
  return std::nullopt;
}

}  // namespace tsummary
