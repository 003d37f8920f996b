// The Windows side of InputFile: opening, reading and watching the file.

#include "summary/input_file.h"

#include <cerrno>

#include "summary/windows/file_status.h"
#include "summary/windows/handle.h"
#include "summary/windows/paths.h"
#include "summary/windows/system_error.h"

namespace tsummary {

std::optional<PassFailure> InputFile::openFile(const std::string& path) {
  constexpr FailedStep kOpening = FailedStep::openForReading;
  std::wstring name;
  if (int error = windows::systemPath(path, name)) return PassFailure{kOpening, error};
  // A directory is refused by its attributes (it would not open anyway,
  // but with an error that says nothing about why).
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PassFailure{kOpening, windows::lastErrno()};
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PassFailure{kOpening, EINVAL};
  // Others may go on reading and writing it: a writer is seen, and the
  // file left alone, at the last look. FILE_SHARE_DELETE lets the new
  // content be renamed over it while it is still open here.
  Fd fd = windows::owning(::CreateFileW(
      name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!fd.valid()) return PassFailure{kOpening, windows::lastErrno()};
  // Whatever the name turned out to be by the time it was opened.
  if (::GetFileType(windows::handleOf(fd)) != FILE_TYPE_DISK) return PassFailure{kOpening, EINVAL};
  FILE_BASIC_INFO basic;
  if (::GetFileInformationByHandleEx(windows::handleOf(fd), FileBasicInfo, &basic,
                                     sizeof basic) &&
      (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return PassFailure{kOpening, EINVAL};
  }
  if (int error = windows::statusOf(windows::handleOf(fd), status_)) return PassFailure{kOpening, error};
  fd_ = std::move(fd);
  return std::nullopt;
}

SystemError InputFile::readSome(std::uint64_t offset, std::span<char> buffer,
                                 std::size_t& got) {
  got = 0;
  // A read at an offset of its own, which leaves the handle's position
  // alone, as pread does. Threads reading parts of the file may call this
  // at once: on a handle opened for synchronous reading, the system takes
  // such reads one after another, each whole at its own offset.
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  // One call takes at most a DWORD's worth.
  constexpr std::size_t kMostAtOnce = 1u << 30;
  DWORD n = 0;
  if (!::ReadFile(windows::handleOf(fd_), buffer.data(),
                  static_cast<DWORD>(buffer.size() < kMostAtOnce ? buffer.size() : kMostAtOnce),
                  &n, &at)) {
    if (::GetLastError() == ERROR_HANDLE_EOF) return {};
    return SystemError{windows::lastErrno()};
  }
  got = n;
  return {};
}

void InputFile::releaseCache(std::uint64_t, std::size_t) {
  // Windows has no call to drop part of a file from its cache; the file was
  // opened for sequential reading, which lets the cache drop what was read.
}

InputFile::WriterWatch InputFile::watchForWriters() {
  // A second handle that lets no one else write the file: it cannot be had
  // while another handle may write, and while it is held, whoever asks to
  // write is refused. Any other failure says nothing.
  HANDLE guard = ::ReOpenFile(windows::handleOf(fd_), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, 0);
  if (guard == INVALID_HANDLE_VALUE) {
    return ::GetLastError() == ERROR_SHARING_VIOLATION ? WriterWatch::writerPresent
                                                       : WriterWatch::cannotWatch;
  }
  watch_ = windows::owning(guard);
  watching_ = true;
  return WriterWatch::watching;
}

// Writers are refused, not made to wait, while the watch is kept.
bool InputFile::writerWaiting() const { return false; }

void InputFile::stopWatchingForWriters() {
  watch_.reset();
  watching_ = false;
}

}  // namespace tsummary
