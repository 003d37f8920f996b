#include "summary/replacement_file.h"

#include <cerrno>
#include <utility>

namespace tsummary {

// The new file's own handles close before removal_, destroyed after this
// body, removes an unfinished one.
ReplacementFile::~ReplacementFile() {
  fd_.reset();
  watch_.reset();
}

void ReplacementFile::abandon(PassFailure& failure) {
  fd_.reset();
  watch_.reset();
  // The slot keeps its own copy of the name, which is not needed after.
  if (!removal_.removeNow() && failure.leftBehind.empty()) {
    failure.leftBehind = std::move(temporaryName_);
  }
}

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
  return takeAttributesFrom(source);
}

PassFailure ReplacementFile::failureToCreate(int error) {
  // The file may be written, but its directory lets the user make no file
  // in it: said so, or the user looks for the fault in the file.
  if (error == EACCES || error == EPERM) return PassFailure{FailedStep::noNewFileAllowed, error};
  return PassFailure{FailedStep::createTemporary, error};
}

std::optional<PassFailure> ReplacementFile::commit(InputFile& input) {
  Exchange exchange = exchangeWithOriginal(input);
  if (!exchange.swapped) {
    if (exchange.failure) return exchange.failure;
    // A plain rename, straight after the last look, and a last check that
    // no writer came since: it would write into the file the rename
    // unlinks.
    if (input.writerWaiting()) return PassFailure{FailedStep::otherWriter};
    if (auto failure = renameOverOriginal(input)) return failure;
  }
  watch_.reset();
  input.stopWatchingForWriters();
  if (exchange.failure) return exchange.failure;
  return flushDirectory();
}

}  // namespace tsummary
