#include "summary/target_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace tsummary {
namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::optional<PassFailure> findTarget(const std::string& path, TargetFile& target) {
  std::unique_ptr<char, decltype(&std::free)> resolved(
      ::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return PassFailure{FailedStep::resolvePath, errno};
  std::string full(resolved.get());
  std::size_t slash = full.rfind('/');
  std::string directory = slash == 0 ? "/" : full.substr(0, slash);
  target.name = full.substr(slash + 1);
  target.directory =
      Fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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
