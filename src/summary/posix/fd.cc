#include "summary/fd.h"

#include <unistd.h>

#include <cerrno>

#include "summary/posix/system_extras.h"

namespace tsummary {

bool Fd::close() {
  // Even a failed close releases the descriptor; retrying could close one
  // that another part of the process has opened since.
  return ::close(static_cast<int>(std::exchange(fd_, -1))) == 0;
}

void Fd::reset() {
  if (fd_ >= 0) ::close(static_cast<int>(std::exchange(fd_, -1)));
}

SystemError writeAll(NativeHandle fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(static_cast<int>(fd), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SystemError{errno};
    // A regular file that takes nothing has no room left.
    if (n == 0) return SystemError{ENOSPC};
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void startWritingOut(NativeHandle fd, std::uint64_t offset, std::uint64_t length) {
  posix::startWritingOut(static_cast<int>(fd), offset, length);
}

}  // namespace tsummary
