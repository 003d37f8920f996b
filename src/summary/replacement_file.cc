#include "summary/replacement_file.h"

namespace tsummary {

std::optional<PassFailure> ReplacementFile::open(const std::string& path,
                                                 const FileStatus& original) {
  original_ = original;
  if (auto failure = findTarget(path, target_)) return failure;
  // Kept open until the new file has taken over the original's attributes.
  Fd source;
  if (auto failure = openTargetToReplace(target_, original_, source)) {
    return failure;
  }
  if (auto failure = createTemporary()) return failure;
  if (SystemError error = takeAttributesFrom(source)) {
    return error.at(FailedStep::copyAttributes);
  }
  return std::nullopt;
}

}  // namespace tsummary
