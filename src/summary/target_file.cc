#include "summary/target_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>

namespace tsummary {
namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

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
                            O_PATH | O_DIRECTORY | O_CLOEXEC));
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
        directory = Fd(::openat(directory.get(), component.c_str(),
                                O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!directory.valid()) return PassFailure{FailedStep::resolvePath, errno};
      }
      at = end + 1;
    }
    if (name.empty() || name == "." || name == "..") {
      return PassFailure{FailedStep::resolvePath, EISDIR};
    }
    struct stat status;
    if (::fstatat(directory.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return PassFailure{FailedStep::resolvePath, errno};
    }
    if (!S_ISLNK(status.st_mode)) {
      target.name = std::move(name);
      break;
    }
    // A link to the file: go on from the link's own directory.
    std::string link(static_cast<std::size_t>(status.st_size) + 1, '\0');
    for (;;) {
      ssize_t length = ::readlinkat(directory.get(), name.c_str(), link.data(), link.size());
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
      Fd(::openat(directory.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!target.directory.valid()) return PassFailure{FailedStep::openDirectory, errno};
  // In an append-only or immutable directory a new file might be created
  // but never renamed or removed: a hidden copy that only the superuser
  // could delete. Refused before anything is made. A file system without
  // these attributes answers no.
  int flags = 0;
  if (::ioctl(target.directory.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
      (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0) {
    return PassFailure{FailedStep::openDirectory, EPERM};
  }
  return std::nullopt;
}

std::optional<PassFailure> openTargetForWriting(const TargetFile& target,
                                                const struct stat& original,
                                                Fd& opened) {
  opened = Fd(::openat(target.directory.get(), target.name.c_str(),
                       O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!opened.valid()) return PassFailure{FailedStep::openForWriting, errno};
  struct stat checked;
  if (::fstat(opened.get(), &checked) != 0) {
    return PassFailure{FailedStep::openForWriting, errno};
  }
  if (!sameFile(checked, original)) return PassFailure{FailedStep::notTheSameFile};
  return std::nullopt;
}

bool stillNames(const TargetFile& target, const struct stat& original) {
  struct stat now;
  return ::fstatat(target.directory.get(), target.name.c_str(), &now,
                   AT_SYMLINK_NOFOLLOW) == 0 &&
         sameFile(now, original);
}

}  // namespace tsummary
