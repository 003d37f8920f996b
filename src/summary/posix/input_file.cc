// The POSIX side of InputFile: opening, reading and watching the file.

#include "summary/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "summary/posix/descriptor.h"
#include "summary/posix/path_walk.h"
#include "summary/posix/system_extras.h"

namespace tsummary {

std::optional<PassFailure> InputFile::openFile(const std::string& path) {
  constexpr FailedStep kOpening = FailedStep::openForReading;
  posix::PathEnd end;
  if (auto failure = posix::walkPath(path, kOpening, end)) return failure;
  // A device or FIFO is refused before it is opened, since opening one can
  // have effects of its own; the check after opening covers a swap between
  // the two. O_NONBLOCK keeps a FIFO from waiting for a writer meanwhile,
  // O_NOFOLLOW a link put in the file's place from being followed unread.
  if (!S_ISREG(end.status.st_mode)) return PassFailure{kOpening, EINVAL};
  Fd fd(::openat(posix::descriptorOf(end.directory), end.name.c_str(),
                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return PassFailure{kOpening, errno};
  // Fresh attributes, not those a FUSE or network client cached before the
  // file last changed: the last look compares with these.
  posix::refreshStatus(posix::descriptorOf(fd));
  struct stat opened;
  if (::fstat(posix::descriptorOf(fd), &opened) != 0) return PassFailure{kOpening, errno};
  if (!S_ISREG(opened.st_mode)) return PassFailure{kOpening, EINVAL};
  // The walk vouched for the file it found at the name, not for one put
  // there since.
  if (opened.st_dev != end.status.st_dev || opened.st_ino != end.status.st_ino) {
    return PassFailure{FailedStep::nameReplaced};
  }
  if (opened.st_nlink == 0) return PassFailure{FailedStep::noNameLeft};
  // Reads of a regular file should wait as usual, whatever the file system.
  ::fcntl(posix::descriptorOf(fd), F_SETFL, 0);
  posix::adviseSequentialReading(posix::descriptorOf(fd));
  status_ = posix::fileStatusOf(opened);
  fd_ = std::move(fd);
  return std::nullopt;
}

SystemError InputFile::readSome(std::uint64_t offset, std::span<char> buffer,
                                 std::size_t& got) {
  for (;;) {
    const ssize_t n = ::pread(posix::descriptorOf(fd_), buffer.data(), buffer.size(),
                              static_cast<off_t>(offset));
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return {};
    }
    if (errno != EINTR) return SystemError{errno};
  }
}

void InputFile::releaseCache(std::uint64_t offset, std::size_t length) {
  posix::releaseCachedBytes(posix::descriptorOf(fd_), offset, length);
}

InputFile::WriterWatch InputFile::watchForWriters() {
  // A read lease: granted only while no one has the file open for writing,
  // and broken, making the writer wait, by whoever opens it so later.
  const int error = posix::takeReadLease(posix::descriptorOf(fd_));
  watching_ = error == 0;
  if (watching_) return WriterWatch::watching;
  return error == EAGAIN ? WriterWatch::writerPresent : WriterWatch::cannotWatch;
}

bool InputFile::writerWaiting() const {
  return watching_ && posix::leaseBroken(posix::descriptorOf(fd_));
}

void InputFile::stopWatchingForWriters() {
  if (watching_) posix::giveBackLease(posix::descriptorOf(fd_));
  watching_ = false;
}

}  // namespace tsummary
