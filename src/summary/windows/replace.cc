#include "summary/windows/replace.h"

#include <cstring>
#include <vector>

#include "summary/windows/file_status.h"
#include "summary/windows/handle.h"
#include "summary/windows/retry.h"

namespace tsummary::windows {
namespace {

// Older headers leave this class out; its number is fixed.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;

// The answers of a system or file system without the rename below.
bool meansUnsupported(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED ||
         error == ERROR_INVALID_LEVEL;
}

DWORD renameOver(const std::wstring& replacement, const std::wstring& target) {
  Fd file = owning(::CreateFileW(replacement.c_str(), DELETE | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file.valid()) return ::GetLastError();
  const std::size_t nameBytes = target.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  // The flags share their place with the older ReplaceIfExists.
  const DWORD flags = kRenameReplaceIfExists | kRenamePosixSemantics;
  std::memcpy(buffer.data(), &flags, sizeof flags);
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(rename->FileName, target.data(), nameBytes);
  if (!::SetFileInformationByHandle(handleOf(file), kFileRenameInfoEx, buffer.data(),
                                    static_cast<DWORD>(buffer.size()))) {
    return ::GetLastError();
  }
  return ERROR_SUCCESS;
}

Replaced replaceKeepingBackup(const std::wstring& replacement, const std::wstring& target,
                              const std::wstring& backup) {
  // The new file's security and attributes are already the original's.
  constexpr DWORD kOwnAttributes =
      REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS;
  if (::ReplaceFileW(target.c_str(), replacement.c_str(), backup.c_str(), kOwnAttributes,
                     nullptr, nullptr)) {
    return {ERROR_SUCCESS, backup};
  }
  const DWORD error = ::GetLastError();
  if (error != ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) return {error, {}};
  // The original went to the backup name and the new content could not
  // take its place: the original goes back.
  const DWORD restored = retryWhileMomentary([&] {
    return ::MoveFileExW(backup.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)
               ? ERROR_SUCCESS
               : ::GetLastError();
  });
  return {error, restored == ERROR_SUCCESS ? std::wstring() : backup};
}

}  // namespace

Replaced replaceFile(const std::wstring& replacement, const std::wstring& target,
                     const std::wstring& backup) {
  Replaced replaced;
  retryWhileMomentary([&] {
    replaced = Replaced{renameOver(replacement, target), {}};
    if (meansUnsupported(replaced.error)) {
      replaced = replaceKeepingBackup(replacement, target, backup);
    }
    // Once the original is away from its name, nothing more is tried.
    return replaced.originalMovedTo.empty() ? replaced.error : ERROR_SUCCESS;
  });
  return replaced;
}

DWORD removeIfStill(const wchar_t* path, std::uint64_t device, std::uint64_t fileNumber) {
  return retryWhileMomentary([&] {
    Fd file = owning(::CreateFileW(path, DELETE | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr));
    if (!file.valid()) return ::GetLastError();
    FileStatus status;
    if (statusOf(handleOf(file), status) != 0) return ::GetLastError();
    if (status.device != device || status.fileNumber != fileNumber) {
      return static_cast<DWORD>(ERROR_FILE_INVALID);
    }
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(handleOf(file), FileDispositionInfo, &disposition,
                                        sizeof disposition)
               ? static_cast<DWORD>(ERROR_SUCCESS)
               : ::GetLastError();
  });
}

DWORD flushFileAt(const std::wstring& path) {
  // NTFS writes its journal, the rename among what it records, up to this
  // file's changes when the file is flushed.
  Fd file = owning(::CreateFileW(path.c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file.valid()) return ::GetLastError();
  if (!::FlushFileBuffers(handleOf(file))) return ::GetLastError();
  return ERROR_SUCCESS;
}

}  // namespace tsummary::windows
