#include "summary/replacement_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tsummary {
namespace {

// Leftovers of a killed run are recognisable, hidden, and never end in the
// data file's own suffix, so a later run over "*.txt" does not pick them up.
constexpr const char* kTemporaryMarker = ".tsummary-";
constexpr const char* kTemporarySuffix = ".tmp";
// Leaves room for the marker and suffix within a 255-byte file name.
constexpr std::size_t kMaxNameInTemporary = 200;

std::string randomTag() {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, 0) != sizeof bits) {
    bits = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^
           static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&bits));
  }
  std::string tag;
  for (int i = 0; i < 8; ++i) {
    tag.push_back(kAlphabet[bits % 62]);
    bits /= 62;
  }
  return tag;
}

// The temporary file that a fatal signal must remove: the handler can only
// use what is already in place, so the name is kept in a fixed buffer.
struct PendingRemoval {
  volatile std::sig_atomic_t armed = 0;
  int directoryFd = -1;
  char name[NAME_MAX + 1] = {};
};
PendingRemoval pendingRemoval;

constexpr int kFatalSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

extern "C" void removeTemporaryAndDie(int signal) {
  if (pendingRemoval.armed) {
    ::unlinkat(pendingRemoval.directoryFd, pendingRemoval.name, 0);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void prepareSignals() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  // Past the file size limit a write then fails with EFBIG, which is
  // reported and cleaned up, instead of the process being killed.
  std::signal(SIGXFSZ, SIG_IGN);
  // The lease that checks for other writers is held for an instant; should
  // another process open the file just then, the kernel signals the holder
  // with SIGIO, whose default would kill the process.
  std::signal(SIGIO, SIG_IGN);
  for (int signal : kFatalSignals) {
    struct sigaction current;
    ::sigaction(signal, nullptr, &current);
    // A signal the caller chose to ignore (nohup, say) stays ignored.
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction handler = {};
    handler.sa_handler = removeTemporaryAndDie;
    sigemptyset(&handler.sa_mask);
    for (int other : kFatalSignals) sigaddset(&handler.sa_mask, other);
    ::sigaction(signal, &handler, nullptr);
  }
}

void armRemoval(int directoryFd, const std::string& name) {
  pendingRemoval.armed = 0;
  pendingRemoval.directoryFd = directoryFd;
  name.copy(pendingRemoval.name, NAME_MAX);
  pendingRemoval.name[std::min<std::size_t>(name.size(), NAME_MAX)] = '\0';
  pendingRemoval.armed = 1;
}

void disarmRemoval() { pendingRemoval.armed = 0; }

// Closes a descriptor when it goes out of scope.
struct ScopedFd {
  int fd;
  ~ScopedFd() {
    if (fd >= 0) ::close(fd);
  }
};

// Gives the new file the original's extended attributes, access control
// lists included, so that collaborators keep the access they had. Some
// namespaces need privileges the user may not have; like the owner, those
// are carried over where permitted.
void copyExtendedAttributes(int from, int to) {
  ssize_t size = ::flistxattr(from, nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<std::size_t>(size));
  size = ::flistxattr(from, names.data(), names.size());
  if (size <= 0) return;
  std::vector<char> value;
  for (const char* name = names.data(); name < names.data() + size;
       name += std::strlen(name) + 1) {
    ssize_t length = ::fgetxattr(from, name, nullptr, 0);
    if (length < 0) continue;
    value.resize(static_cast<std::size_t>(length));
    length = ::fgetxattr(from, name, value.data(), value.size());
    if (length < 0) continue;
    (void)::fsetxattr(to, name, value.data(), static_cast<std::size_t>(length), 0);
  }
}

}  // namespace

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temporaryName_.empty()) {
    ::unlinkat(directoryFd_, temporaryName_.c_str(), 0);
    disarmRemoval();
  }
  if (directoryFd_ >= 0) ::close(directoryFd_);
}

bool ReplacementFile::open(const std::string& path,
                           const struct stat& original) {
  std::unique_ptr<char, decltype(&std::free)> resolved(
      ::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return false;
  std::string target(resolved.get());
  std::size_t slash = target.rfind('/');
  std::string directory = slash == 0 ? "/" : target.substr(0, slash);
  targetName_ = target.substr(slash + 1);
  device_ = original.st_dev;
  inode_ = original.st_ino;

  directoryFd_ =
      ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directoryFd_ < 0) return false;

  // Opening for writing, without truncating, is the check that the file may
  // be written at all: a read-only file fails here and stays untouched.
  // Kept open until the new file has taken over the original's attributes.
  ScopedFd check{::openat(directoryFd_, targetName_.c_str(),
                          O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (check.fd < 0) return false;
  struct stat checked;
  if (::fstat(check.fd, &checked) != 0 || checked.st_dev != device_ ||
      checked.st_ino != inode_) {
    return false;
  }

  prepareSignals();
  std::string stem = ".";
  stem.append(targetName_, 0, kMaxNameInTemporary).append(kTemporaryMarker);
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temporaryName_ = stem + randomTag() + kTemporarySuffix;
    fd_ = ::openat(directoryFd_, temporaryName_.c_str(),
                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    temporaryName_.clear();
    return false;
  }
  armRemoval(directoryFd_, temporaryName_);
  // The owner first: changing it may clear set-user-ID bits that the mode
  // change then restores. Only the superuser may give a file away, so where
  // the owner cannot be carried over the group still is, if the user belongs
  // to it.
  if (::fchown(fd_, original.st_uid, original.st_gid) != 0 &&
      ::fchown(fd_, static_cast<uid_t>(-1), original.st_gid) != 0) {
    // Neither: the new file keeps the group any file this user creates here
    // would get, and the rewrite goes on, as it would for a copy.
  }
  copyExtendedAttributes(check.fd, fd_);
  return ::fchmod(fd_, original.st_mode & 07777) == 0;
}

bool ReplacementFile::stillNamesOriginal() const {
  struct stat now;
  return ::fstatat(directoryFd_, targetName_.c_str(), &now,
                   AT_SYMLINK_NOFOLLOW) == 0 &&
         now.st_dev == device_ && now.st_ino == inode_;
}

bool ReplacementFile::flushToDisk() {
  if (::fsync(fd_) != 0) return false;
  int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0;
}

bool ReplacementFile::commit() {
  if (!stillNamesOriginal()) return false;
  if (::renameat(directoryFd_, temporaryName_.c_str(), directoryFd_,
                 targetName_.c_str()) != 0) {
    return false;
  }
  committed_ = true;
  disarmRemoval();
  return ::fsync(directoryFd_) == 0;
}

}  // namespace tsummary
