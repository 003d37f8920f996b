#include "summary/posix/system_extras.h"

#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#if TSUMMARY_HAVE_FS_IOC_GETFLAGS
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#endif
#if TSUMMARY_HAVE_GETRANDOM
#include <sys/random.h>
#endif
#if TSUMMARY_HAVE_STATX_MNT_ID
#include <sys/sysmacros.h>
#endif
#if TSUMMARY_HAVE_PROC_SUPER_MAGIC
#include <linux/magic.h>
#include <sys/vfs.h>
#endif
#if TSUMMARY_HAVE_LINUX_XATTR || TSUMMARY_HAVE_DARWIN_XATTR
#include <sys/xattr.h>
#endif
#if TSUMMARY_HAVE_DARWIN_ACL
#include <sys/acl.h>
#endif

namespace tsummary::posix {
namespace {

#if TSUMMARY_HAVE_FS_IOC_GETFLAGS
// File systems whose files live on a server (or in a FUSE daemon) that may
// keep attributes its client cannot ask for, by their statfs() magic.
bool isRemote(const struct statfs& system) {
  constexpr unsigned long kRemote[] = {
      0x65735546,  // FUSE (sshfs, say)
      0x6969,      // NFS
      0x517B,      // SMB
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2
      0x00C36400,  // Ceph
      0x0BD00BD0,  // Lustre
      0x01021997,  // 9P
      0x5346414F,  // AFS
      0x47504653,  // GPFS
  };
  for (unsigned long magic : kRemote) {
    if (static_cast<unsigned long>(system.f_type) == magic) return true;
  }
  return false;
}
#endif

}  // namespace

int directoryLookupFlags() {
#if TSUMMARY_HAVE_O_PATH
  return O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif TSUMMARY_HAVE_O_SEARCH
  return O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
  // Needs permission to read the directory, not only to search it.
  return O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
}

namespace {

// The text of the link open as, or named `name` in, `fd`, sized by its
// status.
int readLinkText(int fd, const char* name, const struct stat& link, std::string& text) {
  text.assign(static_cast<std::size_t>(link.st_size) + 1, '\0');
  for (;;) {
    const ssize_t length = ::readlinkat(fd, name, text.data(), text.size());
    if (length < 0) return errno;
    if (static_cast<std::size_t>(length) < text.size()) {
      text.resize(static_cast<std::size_t>(length));
      return 0;
    }
    text.resize(text.size() * 2);
  }
}

}  // namespace

int readLink(int directory, const char* name, std::string& text, struct stat& link) {
#if TSUMMARY_HAVE_O_PATH
  // The link itself held open: its status and its text are one link's.
  const int fd = ::openat(directory, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = ::fstat(fd, &link) != 0 ? errno : 0;
  if (error == 0 && !S_ISLNK(link.st_mode)) error = EINVAL;
  if (error == 0) error = readLinkText(fd, "", link, text);
  ::close(fd);
  return error;
#else
  // The status before and after the text: a link put in its place in
  // between is another file, whose text is not taken for this one's.
  if (::fstatat(directory, name, &link, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISLNK(link.st_mode)) return EINVAL;
  if (int error = readLinkText(directory, name, link, text)) return error;
  struct stat after;
  if (::fstatat(directory, name, &after, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (after.st_dev != link.st_dev || after.st_ino != link.st_ino) return EAGAIN;
  return 0;
#endif
}

int statusAndMount(int fd, const char* name, struct stat& status, std::uint64_t& mount) {
#if TSUMMARY_HAVE_STATX_MNT_ID
  const int flags = AT_SYMLINK_NOFOLLOW | (*name == '\0' ? AT_EMPTY_PATH : 0);
  struct statx found;
  if (::statx(fd, name, flags, STATX_BASIC_STATS | STATX_MNT_ID, &found) == 0) {
    status = {};
    status.st_dev = makedev(found.stx_dev_major, found.stx_dev_minor);
    status.st_ino = static_cast<ino_t>(found.stx_ino);
    status.st_mode = static_cast<mode_t>(found.stx_mode);
    status.st_nlink = static_cast<nlink_t>(found.stx_nlink);
    status.st_uid = static_cast<uid_t>(found.stx_uid);
    status.st_gid = static_cast<gid_t>(found.stx_gid);
    status.st_rdev = makedev(found.stx_rdev_major, found.stx_rdev_minor);
    status.st_size = static_cast<off_t>(found.stx_size);
    status.st_mtim = {static_cast<time_t>(found.stx_mtime.tv_sec),
                      static_cast<long>(found.stx_mtime.tv_nsec)};
    status.st_ctim = {static_cast<time_t>(found.stx_ctime.tv_sec),
                      static_cast<long>(found.stx_ctime.tv_nsec)};
    mount = (found.stx_mask & STATX_MNT_ID) != 0 ? found.stx_mnt_id
                                                 : static_cast<std::uint64_t>(status.st_dev);
    return 0;
  }
  if (errno != ENOSYS) return errno;
#endif
  if (*name == '\0' ? ::fstat(fd, &status) != 0
                     : ::fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno;
  }
  mount = static_cast<std::uint64_t>(status.st_dev);
  return 0;
}

bool holdsKernelLinks([[maybe_unused]] int fd) {
#if TSUMMARY_HAVE_PROC_SUPER_MAGIC
  struct statfs system;
  // Unknown is taken as such a directory: its links are not followed.
  if (::fstatfs(fd, &system) != 0) return true;
  return static_cast<unsigned long>(system.f_type) == PROC_SUPER_MAGIC;
#else
  return false;
#endif
}

Answer forbidsReplacing([[maybe_unused]] int fd) {
#if TSUMMARY_HAVE_FS_IOC_GETFLAGS
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    return (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0 ? Answer::yes : Answer::no;
  }
#if TSUMMARY_HAVE_STATX
  // Some file systems that do not take the call still report the two
  // attributes with the file's status; the mask says which it knows.
  struct statx status;
  constexpr std::uint64_t kBoth = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
  if (::statx(fd, "", AT_EMPTY_PATH, 0, &status) == 0 &&
      (status.stx_attributes_mask & kBoth) == kBoth) {
    return (status.stx_attributes & kBoth) != 0 ? Answer::yes : Answer::no;
  }
#endif
  // A local file system without the attributes says so plainly; a FUSE or
  // network client cannot ask its server.
  struct statfs system;
  if (::fstatfs(fd, &system) == 0 && !isRemote(system)) return Answer::no;
  return Answer::unknown;
#elif TSUMMARY_HAVE_ST_FLAGS
  struct stat status;
  return ::fstat(fd, &status) == 0 &&
                 (status.st_flags & (UF_APPEND | UF_IMMUTABLE | SF_APPEND | SF_IMMUTABLE)) != 0
             ? Answer::yes
             : Answer::no;
#else
  // Nothing to ask: a directory the tool cannot see into is tried.
  return Answer::unknown;
#endif
}

std::uint64_t randomBits() {
  std::uint64_t bits = 0;
#if TSUMMARY_HAVE_GETRANDOM
  if (::getrandom(&bits, sizeof bits, 0) == sizeof bits) return bits;
#elif TSUMMARY_HAVE_ARC4RANDOM
  ::arc4random_buf(&bits, sizeof bits);
  return bits;
#endif
  // Names are tried until one is free, so these need only differ from run
  // to run and from process to process.
  struct timespec now = {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  bits = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull;
  bits ^= static_cast<std::uint64_t>(now.tv_sec) * 1000000007ull;
  bits ^= static_cast<std::uint64_t>(now.tv_nsec);
  return bits;
}

void adviseSequentialReading([[maybe_unused]] int fd) {
#if TSUMMARY_HAVE_POSIX_FADVISE
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

void releaseCachedBytes([[maybe_unused]] int fd, [[maybe_unused]] std::uint64_t offset,
                        [[maybe_unused]] std::size_t length) {
#if TSUMMARY_HAVE_POSIX_FADVISE
  ::posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                  POSIX_FADV_DONTNEED);
#endif
}

int takeReadLease([[maybe_unused]] int fd) {
#if TSUMMARY_HAVE_F_SETLEASE
  // The kernel grants a read lease only on a file that no one has open for
  // writing. A writer that comes later makes the kernel signal SIGIO,
  // which the signal policy ignores: the lease itself is asked instead.
  return ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 0 : errno;
#else
  return ENOTSUP;
#endif
}

bool leaseBroken([[maybe_unused]] int fd) {
#if TSUMMARY_HAVE_F_SETLEASE
  // While a writer waits, the lease shows what it is being broken to. A
  // question that fails tells nothing, as where there is no lease.
  const int lease = ::fcntl(fd, F_GETLEASE);
  return lease != -1 && lease != F_RDLCK;
#else
  return false;
#endif
}

void giveBackLease([[maybe_unused]] int fd) {
#if TSUMMARY_HAVE_F_SETLEASE
  ::fcntl(fd, F_SETLEASE, F_UNLCK);
#endif
}

int exchangeNames([[maybe_unused]] int directoryFd, [[maybe_unused]] const char* first,
                  [[maybe_unused]] const char* second) {
#if TSUMMARY_HAVE_RENAME_EXCHANGE
  return ::renameat2(directoryFd, first, directoryFd, second, RENAME_EXCHANGE) == 0 ? 0 : errno;
#elif TSUMMARY_HAVE_RENAME_SWAP
  return ::renameatx_np(directoryFd, first, directoryFd, second, RENAME_SWAP) == 0 ? 0 : errno;
#else
  return ENOSYS;
#endif
}

bool cannotExchange(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

void refreshStatus([[maybe_unused]] int fd) {
#if TSUMMARY_HAVE_STATX
  struct statx status;
  ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &status);
#endif
}

void startWritingOut([[maybe_unused]] int fd, [[maybe_unused]] std::uint64_t offset,
                     [[maybe_unused]] std::uint64_t length) {
#if TSUMMARY_HAVE_SYNC_FILE_RANGE
  ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                    SYNC_FILE_RANGE_WRITE);
#endif
}

int flushToStableStorage(int fd) {
#if TSUMMARY_HAVE_F_FULLFSYNC
  // fsync there leaves the data in the drive's cache; some file systems
  // refuse the full flush, and fsync is then the best there is.
  if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
  return ::fsync(fd) == 0 ? 0 : errno;
}

namespace {

std::int64_t nanoseconds(std::int64_t seconds, long fraction) {
  return seconds * 1000000000 + fraction;
}

}  // namespace

FileStatus fileStatusOf(const struct stat& status) {
  FileStatus noted;
  noted.size = static_cast<std::uint64_t>(status.st_size);
  noted.device = static_cast<std::uint64_t>(status.st_dev);
  noted.fileNumber = static_cast<std::uint64_t>(status.st_ino);
  // In nanoseconds where the system keeps them.
#if TSUMMARY_HAVE_ST_MTIM
  noted.modified = nanoseconds(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
  noted.changed = nanoseconds(status.st_ctim.tv_sec, status.st_ctim.tv_nsec);
#elif TSUMMARY_HAVE_ST_MTIMESPEC
  noted.modified = nanoseconds(status.st_mtimespec.tv_sec, status.st_mtimespec.tv_nsec);
  noted.changed = nanoseconds(status.st_ctimespec.tv_sec, status.st_ctimespec.tv_nsec);
#else
  noted.modified = nanoseconds(status.st_mtime, 0);
  noted.changed = nanoseconds(status.st_ctime, 0);
#endif
  noted.mode = static_cast<std::uint32_t>(status.st_mode);
  noted.owner = static_cast<std::uint32_t>(status.st_uid);
  noted.group = static_cast<std::uint32_t>(status.st_gid);
  return noted;
}

ssize_t listAttributes([[maybe_unused]] int fd, [[maybe_unused]] char* names,
                       [[maybe_unused]] std::size_t size) {
#if TSUMMARY_HAVE_LINUX_XATTR
  return ::flistxattr(fd, names, size);
#elif TSUMMARY_HAVE_DARWIN_XATTR
  return ::flistxattr(fd, names, size, 0);
#else
  errno = ENOTSUP;
  return -1;
#endif
}

ssize_t getAttribute([[maybe_unused]] int fd, [[maybe_unused]] const char* name,
                     [[maybe_unused]] void* value, [[maybe_unused]] std::size_t size) {
#if TSUMMARY_HAVE_LINUX_XATTR
  return ::fgetxattr(fd, name, value, size);
#elif TSUMMARY_HAVE_DARWIN_XATTR
  return ::fgetxattr(fd, name, value, size, 0, 0);
#else
  errno = ENOTSUP;
  return -1;
#endif
}

int setAttribute([[maybe_unused]] int fd, [[maybe_unused]] const char* name,
                 [[maybe_unused]] const void* value, [[maybe_unused]] std::size_t size) {
#if TSUMMARY_HAVE_LINUX_XATTR
  return ::fsetxattr(fd, name, value, size, 0);
#elif TSUMMARY_HAVE_DARWIN_XATTR
  return ::fsetxattr(fd, name, value, size, 0, 0);
#else
  errno = ENOTSUP;
  return -1;
#endif
}

int removeAttribute([[maybe_unused]] int fd, [[maybe_unused]] const char* name) {
#if TSUMMARY_HAVE_LINUX_XATTR
  return ::fremovexattr(fd, name);
#elif TSUMMARY_HAVE_DARWIN_XATTR
  return ::fremovexattr(fd, name, 0);
#else
  errno = ENOTSUP;
  return -1;
#endif
}

int readAttribute(int fd, const char* name, std::string& value) {
  for (;;) {
    ssize_t length = getAttribute(fd, name, nullptr, 0);
    if (length > 0) {
      value.resize(static_cast<std::size_t>(length));
      length = getAttribute(fd, name, value.data(), value.size());
    }
    if (length >= 0) {
      value.resize(static_cast<std::size_t>(length));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
}

bool meansNoSuchAttribute(int error) {
#ifdef ENODATA
  if (error == ENODATA) return true;
#endif
#ifdef ENOATTR
  if (error == ENOATTR) return true;
#endif
  return false;
}

int copyAccessControlList([[maybe_unused]] int from, [[maybe_unused]] int to) {
#if TSUMMARY_HAVE_DARWIN_ACL
  acl_t list = ::acl_get_fd_np(from, ACL_TYPE_EXTENDED);
  const bool none = list == nullptr;
  if (none) {
    if (errno != ENOENT && errno != ENOTSUP && errno != EOPNOTSUPP) return errno;
    // The original has none: an empty list takes off what the directory
    // gave the new file.
    list = ::acl_init(0);
    if (list == nullptr) return errno;
  }
  int error = ::acl_set_fd_np(to, list, ACL_TYPE_EXTENDED) == 0 ? 0 : errno;
  ::acl_free(list);
  // Where the file system has no lists, the new file has none either.
  if (none && (error == ENOTSUP || error == EOPNOTSUPP)) error = 0;
  return error;
#else
  return 0;
#endif
}

}  // namespace tsummary::posix
