#include "summary/fd.h"

#include <cerrno>
#include <cstdint>

#include "summary/windows/handle.h"
#include "summary/windows/system_error.h"

namespace tsummary {

bool Fd::close() {
  // -1 is also the handle of the process itself, which CloseHandle would
  // gladly "close".
  if (fd_ < 0) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // The handle is gone whatever CloseHandle says.
  return ::CloseHandle(windows::handleOf(std::exchange(fd_, -1))) != 0;
}

void Fd::reset() {
  if (fd_ >= 0) ::CloseHandle(windows::handleOf(std::exchange(fd_, -1)));
}

SystemError writeAll(NativeHandle fd, std::string_view bytes) {
  // One call takes at most a DWORD's worth.
  constexpr std::size_t kMostAtOnce = 1u << 30;
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(bytes.size() < kMostAtOnce ? bytes.size() : kMostAtOnce);
    if (!::WriteFile(windows::handleOf(fd), bytes.data(), size, &written, nullptr)) {
      return SystemError{windows::lastErrno()};
    }
    // A disk file that takes nothing has no room left.
    if (written == 0) return SystemError{ENOSPC};
    bytes.remove_prefix(written);
  }
  return {};
}

void startWritingOut(NativeHandle, std::uint64_t, std::uint64_t) {
  // Windows writes dirty pages out by itself and has no call to start it
  // for a part of a file; the flush before the rename does the rest.
}

}  // namespace tsummary
