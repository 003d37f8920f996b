#include "summary/target_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "summary/posix/descriptor.h"
#include "summary/posix/system_extras.h"

namespace tsummary {

std::optional<PassFailure> findTarget(const std::string& path, TargetFile& target) {
  // Followed one name at a time from open directories, never through an
  // absolute path, which could be too long to use.
  constexpr int kMostLinks = 40;
  std::string rest = path;
  Fd directory;
  for (int links = 0;; ++links) {
    if (links > kMostLinks) return PassFailure{FailedStep::resolvePath, ELOOP};
    if (rest.empty()) return PassFailure{FailedStep::resolvePath, ENOENT};
    if (rest.front() == '/' || !directory.valid()) {
      directory = Fd(::open(rest.front() == '/' ? "/" : ".",
                            posix::directoryLookupFlags()));
      if (!directory.valid()) return PassFailure{FailedStep::resolvePath, errno};
    }
    std::size_t slash = rest.rfind('/');
    std::string name = slash == std::string::npos ? rest : rest.substr(slash + 1);
    // The directories on the way; a link among them is followed by openat.
    std::size_t at = 0;
    while (slash != std::string::npos && at < slash) {
      std::size_t end = std::min(rest.find('/', at), slash);
      if (end > at) {
        std::string component = rest.substr(at, end - at);
        directory = Fd(::openat(posix::descriptorOf(directory), component.c_str(),
                                posix::directoryLookupFlags()));
        if (!directory.valid()) return PassFailure{FailedStep::resolvePath, errno};
      }
      at = end + 1;
    }
    if (name.empty() || name == "." || name == "..") {
      return PassFailure{FailedStep::resolvePath, EISDIR};
    }
    struct stat status;
    if (::fstatat(posix::descriptorOf(directory), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return PassFailure{FailedStep::resolvePath, errno};
    }
    if (!S_ISLNK(status.st_mode)) {
      target.name = std::move(name);
      break;
    }
    // A link to the file: go on from the link's own directory.
    std::string link(static_cast<std::size_t>(status.st_size) + 1, '\0');
    for (;;) {
      ssize_t length = ::readlinkat(posix::descriptorOf(directory), name.c_str(), link.data(), link.size());
      if (length < 0) return PassFailure{FailedStep::resolvePath, errno};
      if (static_cast<std::size_t>(length) < link.size()) {
        link.resize(static_cast<std::size_t>(length));
        break;
      }
      link.resize(link.size() * 2);
    }
    rest = std::move(link);
  }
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

SystemError lookAtTarget(const TargetFile& target, FileStatus& now) {
  struct stat status;
  if (::fstatat(posix::descriptorOf(target.directory), target.name.c_str(), &status,
                AT_SYMLINK_NOFOLLOW) != 0) {
    return SystemError{errno};
  }
  now = posix::fileStatusOf(status);
  return {};
}

}  // namespace tsummary

namespace tsummary {

SystemError lookAtTargetAfresh(const TargetFile& target, FileStatus& now) {
  if (SystemError error = lookAtTarget(target, now)) return error;
  // Only a regular file is opened: opening a device that took the name
  // could do something. A client revalidates what it knows of a file when
  // it is opened, and asks its server once more when told to.
  if (!S_ISREG(now.mode)) return {};
  Fd opened(::openat(posix::descriptorOf(target.directory), target.name.c_str(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!opened.valid()) return SystemError{errno == ENOENT ? ENOENT : 0};
  posix::refreshStatus(posix::descriptorOf(opened));
  struct stat status;
  if (::fstat(posix::descriptorOf(opened), &status) != 0) return SystemError{errno};
  now = posix::fileStatusOf(status);
  return {};
}

}  // namespace tsummary
