#include "summary/target_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "summary/posix/descriptor.h"
#include "summary/posix/path_walk.h"
#include "summary/posix/system_extras.h"

namespace tsummary {

namespace {

// Whether a walk's failure says that the path leads nowhere it led before:
// gone, a directory on the way no directory, links that loop or a turn no
// longer to be taken.
bool ledElsewhere(const PassFailure& failure) {
  switch (failure.step) {
    case FailedStep::foreignLink:
    case FailedStep::foreignMount:
    case FailedStep::foreignSecondName:
    case FailedStep::kernelLink:
    case FailedStep::noNameLeft:
      return true;
    default:
      return failure.error == ENOENT || failure.error == ENOTDIR || failure.error == ELOOP ||
             failure.error == EISDIR;
  }
}

}  // namespace

std::optional<PassFailure> findTarget(const std::string& path, TargetFile& target) {
  posix::PathEnd end;
  // The reading took the same path a moment ago: where it fails now, the
  // path has changed since.
  if (auto failure = posix::walkPath(path, FailedStep::resolvePath, end)) {
    if (ledElsewhere(*failure)) return PassFailure{FailedStep::nameReplaced};
    return failure;
  }
  target.path = path;
  target.name = std::move(end.name);
  const Fd& directory = end.directory;
  target.directory =
      Fd(::openat(posix::descriptorOf(directory), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!target.directory.valid()) return PassFailure{FailedStep::openDirectory, errno};
  // In an append-only or immutable directory a new file might be created
  // but never renamed or removed: a hidden copy that only the superuser
  // could delete. Refused before anything is made.
  const posix::Answer frozen = posix::forbidsReplacing(posix::descriptorOf(target.directory));
  if (frozen == posix::Answer::yes) return PassFailure{FailedStep::openDirectory, EPERM};
  target.mayForbidRemoving = frozen == posix::Answer::unknown;
  return std::nullopt;
}

std::optional<PassFailure> openTargetToReplace(const TargetFile& target,
                                               const FileStatus& original,
                                               Fd& opened) {
  // Opened for reading only: on an overlay file system, opening a file of
  // the lower layer for writing copies it up whole, and that copy changes
  // the very status the last look compares. Whether it may be written is
  // asked instead, as its owner's process, ACLs and read-only mounts
  // included.
  const int directory = posix::descriptorOf(target.directory);
  opened = Fd(::openat(directory, target.name.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!opened.valid()) return PassFailure{FailedStep::openForWriting, errno};
  struct stat checked;
  if (::fstat(posix::descriptorOf(opened), &checked) != 0) {
    return PassFailure{FailedStep::openForWriting, errno};
  }
  if (!posix::fileStatusOf(checked).sameFileAs(original)) {
    return PassFailure{FailedStep::notTheSameFile};
  }
  if (::faccessat(directory, target.name.c_str(), W_OK, AT_EACCESS) != 0) {
    return PassFailure{FailedStep::openForWriting, errno};
  }
  // The access check passes an append-only file, which may be appended to
  // but neither written over nor replaced.
  if (posix::forbidsReplacing(posix::descriptorOf(opened)) == posix::Answer::yes) {
    return PassFailure{FailedStep::openForWriting, EPERM};
  }
  return std::nullopt;
}

SystemError statusAfresh(const TargetFile& target, FileStatus& now) {
  posix::PathEnd end;
  if (auto failure = posix::walkPath(target.path, FailedStep::lookAgain, end)) {
    return SystemError{ledElsewhere(*failure) ? ENOENT : failure->error};
  }
  struct stat fresh, found;
  if (::fstat(posix::descriptorOf(end.directory), &fresh) != 0 ||
      ::fstat(posix::descriptorOf(target.directory), &found) != 0) {
    return SystemError{errno};
  }
  if (end.name != target.name || fresh.st_dev != found.st_dev || fresh.st_ino != found.st_ino) {
    return SystemError{ENOENT};
  }
  const int directory = posix::descriptorOf(target.directory);
  struct stat status;
  if (::fstatat(directory, target.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return SystemError{errno};
  }
  now = posix::fileStatusOf(status);
  // Only a regular file is opened: opening a device that took the name
  // could do something. A client revalidates what it knows of a file when
  // it is opened, and asks its server once more when told to.
  if (!S_ISREG(now.mode)) return {};
  Fd opened(::openat(directory, target.name.c_str(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  // One that cannot be opened afresh is judged by the status just looked at.
  if (!opened.valid()) return SystemError{errno == ENOENT ? ENOENT : 0};
  posix::refreshStatus(posix::descriptorOf(opened));
  if (::fstat(posix::descriptorOf(opened), &status) != 0) return SystemError{errno};
  now = posix::fileStatusOf(status);
  return {};
}

}  // namespace tsummary
