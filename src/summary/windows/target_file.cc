#include "summary/target_file.h"

#include <cerrno>

#include "summary/windows/file_status.h"
#include "summary/windows/handle.h"
#include "summary/windows/paths.h"
#include "summary/windows/system_error.h"
#include "summary/windows/wide_text.h"

namespace tsummary {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens the file a full path names, links followed, for nothing but a look
// at it: no other handle's sharing stands in the way.
Fd openToLookAt(const std::wstring& path) {
  return windows::owning(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                       nullptr, OPEN_EXISTING, 0, nullptr));
}

// The path of the file open as `file`, links resolved, in the prefixed
// form. Returns 0 or the Windows error.
DWORD finalPathOf(HANDLE file, std::wstring& path) {
  path.assign(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                               FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return ::GetLastError();
    // Too small a buffer gives the length it needs, its end included.
    const bool fits = length < path.size();
    path.resize(length);
    if (fits) return ERROR_SUCCESS;
  }
}

}  // namespace

std::optional<PassFailure> findTarget(const std::string& path, TargetFile& target) {
  std::wstring name;
  if (int error = windows::systemPath(path, name)) {
    return PassFailure{FailedStep::resolvePath, error};
  }
  Fd file = openToLookAt(name);
  if (!file.valid()) return PassFailure{FailedStep::resolvePath, windows::lastErrno()};
  // The path of the file itself, every symbolic link and junction on the
  // way resolved: the link stays a link, and its target is rewritten.
  // Windows cannot hold a directory open to work relative to, so the
  // target is this full path.
  std::wstring final;
  if (DWORD error = finalPathOf(windows::handleOf(file), final)) {
    // Wine, for one, gives no final path longer than MAX_PATH. The full
    // path does as well, unless the name is itself a link, which the
    // rename would replace.
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return PassFailure{FailedStep::resolvePath, windows::errnoFromError(error)};
    }
    final = std::move(name);
  }
  target.directory.reset();
  target.name = windows::utf8FromWide(final);
  return std::nullopt;
}

std::optional<PassFailure> openTargetToReplace(const TargetFile& target,
                                               const FileStatus& original,
                                               Fd& opened) {
  std::wstring name;
  if (int error = windows::wideFromUtf8(target.name, name)) {
    return PassFailure{FailedStep::openForWriting, error};
  }
  // READ_CONTROL: the new file takes over this one's security descriptor.
  opened = windows::owning(::CreateFileW(name.c_str(), GENERIC_WRITE | READ_CONTROL,
                                         kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!opened.valid()) {
    const DWORD error = ::GetLastError();
    // Another program holds the file in a way that lets no one write it:
    // it is in use, not forbidden.
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
      return PassFailure{FailedStep::otherWriter, windows::errnoFromError(error)};
    }
    return PassFailure{FailedStep::openForWriting, windows::errnoFromError(error)};
  }
  // A read-only file can be neither written nor replaced. Windows refuses
  // to open it for writing even to administrators; wine lets root do it,
  // so the attribute is asked for plainly.
  FILE_BASIC_INFO basic;
  if (!::GetFileInformationByHandleEx(windows::handleOf(opened), FileBasicInfo, &basic,
                                      sizeof basic)) {
    return PassFailure{FailedStep::openForWriting, windows::lastErrno()};
  }
  if (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) {
    return PassFailure{FailedStep::openForWriting, EACCES};
  }
  FileStatus checked;
  if (int error = windows::statusOf(windows::handleOf(opened), checked)) {
    return PassFailure{FailedStep::openForWriting, error};
  }
  if (!checked.sameFileAs(original)) return PassFailure{FailedStep::notTheSameFile};
  return std::nullopt;
}

// Windows asks the file system itself for a file's status, and has the
// target by its full path: opening it by that path follows it afresh.
SystemError statusAfresh(const TargetFile& target, FileStatus& now) {
  std::wstring name;
  if (int error = windows::wideFromUtf8(target.name, name)) return SystemError{error};
  Fd file = openToLookAt(name);
  if (!file.valid()) return SystemError{windows::lastErrno()};
  return SystemError{windows::statusOf(windows::handleOf(file), now)};
}

}  // namespace tsummary
