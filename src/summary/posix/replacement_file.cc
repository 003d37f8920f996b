#include "summary/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "summary/exchange_settlement.h"
#include "summary/temporary_name.h"
#include "summary/posix/descriptor.h"
#include "summary/posix/file_attributes.h"
#include "summary/posix/signal_policy.h"
#include "summary/posix/system_extras.h"
#include "summary/posix/temporary_removal.h"

namespace tsummary {

std::optional<PassFailure> ReplacementFile::takeAttributesFrom(const Fd& source) {
  return posix::copyFileAttributes(posix::descriptorOf(source), original_,
                                   posix::descriptorOf(fd_), capability_);
}

std::optional<PassFailure> ReplacementFile::createTemporary() {
  const int directory = posix::descriptorOf(target_.directory);
  int error = 0;
  // Where the directory may forbid removals unseen, the first file made is
  // removed again at once: in such a directory it is left, empty, rather
  // than a full copy that no one could remove.
  bool triedRemoving = !target_.mayForbidRemoving;
  posix::FatalSignalsHeld held;
  for (int attempt = 0; attempt < 100 && !fd_.valid(); ++attempt) {
    std::string name = temporaryNameFor<char>(target_.name, posix::randomBits());
    fd_ = Fd(::openat(directory, name.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    error = errno;
    if (!fd_.valid()) {
      if (error != EEXIST) break;
      continue;
    }
    if (!triedRemoving) {
      triedRemoving = true;
      // By its number, not its name: the directory's owner may have put a
      // file of hers at that name since.
      struct stat trial;
      if (::fstat(posix::descriptorOf(fd_), &trial) != 0) {
        return PassFailure{FailedStep::createTemporary, errno, 0, std::move(name)};
      }
      const FileStatus made = posix::fileStatusOf(trial);
      const int removal =
          posix::removeIfStill(directory, name.c_str(), made.device, made.fileNumber);
      if (removal == ESTALE) return PassFailure{FailedStep::createTemporary, EEXIST};
      if (removal != 0 && removal != ENOENT) {
        return PassFailure{FailedStep::openDirectory, removal, 0, std::move(name)};
      }
      fd_.reset();
      continue;
    }
    temporaryName_ = std::move(name);
  }
  if (!fd_.valid()) return failureToCreate(error);
  struct stat made;
  if (::fstat(posix::descriptorOf(fd_), &made) != 0) {
    // Not known by number, it cannot be told from a file put at its name
    // since: it stays, and the failure names it.
    return PassFailure{FailedStep::createTemporary, errno, 0, std::move(temporaryName_)};
  }
  written_ = posix::fileStatusOf(made);
  removal_.arm(target_, temporaryName_, written_);
  // Read-only, to keep watch for writers on once the content is written.
  // By name, which the directory's owner can point elsewhere meanwhile:
  // never blocking (a FIFO put there would wait for a writer), no link
  // followed, and checked to be the file made before it is used.
  watch_ = Fd(::openat(directory, temporaryName_.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat watched;
  if (!watch_.valid() || ::fstat(posix::descriptorOf(watch_), &watched) != 0 ||
      !posix::fileStatusOf(watched).sameFileAs(written_)) {
    return PassFailure{FailedStep::createTemporary, watch_.valid() ? errno : EEXIST};
  }
  return std::nullopt;
}

std::optional<PassFailure> ReplacementFile::flushToDisk() {
  // The last write is done: what it took off goes on again, and the flush
  // makes it last with the content.
  if (auto failure = posix::restoreAfterWriting(posix::descriptorOf(fd_), original_, capability_)) {
    return failure;
  }
  if (int error = posix::flushToStableStorage(posix::descriptorOf(fd_))) {
    return PassFailure{FailedStep::flushToDisk, error};
  }
  if (!fd_.close()) return PassFailure{FailedStep::flushToDisk, errno};
  return std::nullopt;
}

namespace {

// What settling a swap needs: the two names, which file the new one is,
// and the watch on it.
struct Swapped {
  const TargetFile& target;
  const std::string& temporaryName;
  const FileStatus& written;
  const Fd& watch;
  TemporaryRemoval& removal;
};

// What the name `name` in the directory open as `directory` denotes: its
// status in `now`. Returns 0 or errno.
int lookAtEntry(int directory, const char* name, FileStatus& now) {
  struct stat status;
  if (::fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  now = posix::fileStatusOf(status);
  return 0;
}

// What is seen just after a swap of the names, with the signals held.
// What each name holds is asked in the directory the swap went through:
// the swap took place there, wherever the path leads now.
ExchangeSeen lookAfterSwap(const Swapped& swapped, InputFile& input, bool watchingNew) {
  const int directory = posix::descriptorOf(swapped.target.directory);
  ExchangeSeen seen;
  FileStatus found;
  if (int error = lookAtEntry(directory, swapped.temporaryName.c_str(), found)) {
    seen.lookFailed = error != ENOENT;
  } else {
    seen.originalCameOut = found.sameFileAs(input.status());
  }
  if (int error = lookAtEntry(directory, swapped.target.name.c_str(), found)) {
    seen.lookFailed = seen.lookFailed || error != ENOENT;
  } else {
    seen.newHasTheName = found.sameFileAs(swapped.written);
  }
  seen.writerWaitsForOriginal = input.writerWaiting();
  seen.writerWaitsForNew = watchingNew && posix::leaseBroken(posix::descriptorOf(swapped.watch));
  seen.signalWaits = posix::fatalSignalWaits();
  return seen;
}

// After a swap of the names: does what the settlement decides, with the
// signals held.
std::optional<PassFailure> settle(const Swapped& swapped, InputFile& input, bool watchingNew) {
  const TargetFile& target = swapped.target;
  const std::string& temporaryName = swapped.temporaryName;
  const FileStatus& written = swapped.written;
  const int directory = posix::descriptorOf(target.directory);
  const char* temporary = temporaryName.c_str();
  // The temporary name holds the unfinished new file alone no more: from
  // here on, only what the settlement decides is removed.
  swapped.removal.release();
  ExchangeSeen seen = lookAfterSwap(swapped, input, watchingNew);
  Settlement settlement = settleExchange(seen);
  int originalRemoval = 0;
  if (!settlement.exchangeBack && settlement.removeTemporary) {
    originalRemoval = posix::removeIfStill(directory, temporary, input.status().device,
                                           input.status().fileNumber);
    // The original is gone, or what is there is not the tool's: settled.
    if (originalRemoval == 0 || originalRemoval == ENOENT || originalRemoval == ESTALE) {
      if (!settlement.failure) return std::nullopt;
      return PassFailure{*settlement.failure};
    }
    seen.originalCannotGo = true;
    settlement = settleExchange(seen);
  }
  // The names stay as they are, and so does the file under the temporary
  // name: the failure names it.
  if (!settlement.exchangeBack) {
    return PassFailure{*settlement.failure, originalRemoval, 0, temporaryName};
  }
  if (int error = posix::exchangeNames(directory, temporary, target.name.c_str())) {
    // Both files are still there, under the two names: nothing goes.
    return PassFailure{FailedStep::rename, error, 0, temporaryName};
  }
  const int newRemoval = settlement.removeTemporary
                             ? posix::removeIfStill(directory, temporary, written.device,
                                                    written.fileNumber)
                             : EBUSY;
  PassFailure failure{*settlement.failure};
  // Where the name held another's file, the temporary name holds it again
  // now, as its owner left it: it is theirs, not the tool's leftover.
  const bool newFileThere = seen.newHasTheName || seen.lookFailed;
  if (newRemoval != 0 && newRemoval != ENOENT && newFileThere) {
    failure.leftBehind = temporaryName;
  }
  return failure;
}

}  // namespace

ReplacementFile::Exchange ReplacementFile::exchangeWithOriginal(InputFile& input) {
  const int directory = posix::descriptorOf(target_.directory);
  // The new file is watched too, for a writer that opens it by the file's
  // name once it has it. Nobody else has it open yet.
  const bool watchingNew = posix::takeReadLease(posix::descriptorOf(watch_)) == 0;
  // The swap and its settling are one step for a signal: one that comes
  // meanwhile waits, and finds the names settled and the temporary
  // file's removal disarmed or still due.
  posix::FatalSignalsHeld held;
  const int error = posix::exchangeNames(directory, temporaryName_.c_str(), target_.name.c_str());
  if (error == 0) {
    const Swapped swapped{target_, temporaryName_, written_, watch_, removal_};
    return {true, settle(swapped, input, watchingNew)};
  }
  // Both names must exist for a swap: the file's went in the moment since
  // the last look.
  if (error == ENOENT) return {false, PassFailure{FailedStep::nameReplaced}};
  if (!posix::cannotExchange(error)) return {false, PassFailure{FailedStep::rename, error}};
  return {};
}

std::optional<PassFailure> ReplacementFile::renameOverOriginal(InputFile&) {
  const int directory = posix::descriptorOf(target_.directory);
  if (::renameat(directory, temporaryName_.c_str(), directory, target_.name.c_str()) != 0) {
    return PassFailure{FailedStep::rename, errno};
  }
  removal_.release();
  return std::nullopt;
}

std::optional<PassFailure> ReplacementFile::flushDirectory() {
  if (::fsync(posix::descriptorOf(target_.directory)) != 0) {
    return PassFailure{FailedStep::flushDirectory, errno};
  }
  return std::nullopt;
}

}  // namespace tsummary
