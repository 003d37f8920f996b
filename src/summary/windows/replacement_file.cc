#include "summary/replacement_file.h"

#include <windows.h>
// After <windows.h>, whose types it uses.
#include <bcrypt.h>

#include <cerrno>
#include <cstdint>

#include "summary/temporary_name.h"
#include "summary/windows/file_attributes.h"
#include "summary/windows/file_status.h"
#include "summary/windows/handle.h"
#include "summary/windows/paths.h"
#include "summary/windows/replace.h"
#include "summary/windows/system_error.h"
#include "summary/windows/temporary_removal.h"
#include "summary/windows/wide_text.h"

namespace tsummary {
namespace {

std::uint64_t randomBits() {
  std::uint64_t bits = 0;
  if (BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&bits), sizeof bits,
                                       BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return bits;
  }
  // Names are tried until one is free, so these need only differ from run
  // to run and from process to process.
  LARGE_INTEGER now = {};
  ::QueryPerformanceCounter(&now);
  return static_cast<std::uint64_t>(::GetCurrentProcessId()) * 0x9E3779B97F4A7C15ull ^
         static_cast<std::uint64_t>(now.QuadPart);
}

// The temporary name beside the file at `path`, as a full path.
std::wstring temporaryPathFor(const std::wstring& path) {
  const std::size_t nameAt = windows::lastComponentOf(path);
  return path.substr(0, nameAt) +
         temporaryNameFor<wchar_t>(std::wstring_view(path).substr(nameAt), randomBits());
}

}  // namespace

std::optional<PassFailure> ReplacementFile::takeAttributesFrom(const Fd& source) {
  std::wstring temporary;
  windows::wideFromUtf8(temporaryName_, temporary);
  if (int error = windows::copyFileAttributes(windows::handleOf(source), temporary,
                                              windows::handleOf(fd_))) {
    return PassFailure{FailedStep::copyAttributes, error};
  }
  return std::nullopt;
}

std::optional<PassFailure> ReplacementFile::createTemporary() {
  std::wstring target;
  if (int error = windows::wideFromUtf8(target_.name, target)) {
    return PassFailure{FailedStep::createTemporary, error};
  }
  DWORD error = ERROR_SUCCESS;
  windows::InterruptsHeld held;
  for (int attempt = 0; attempt < 100 && !fd_.valid(); ++attempt) {
    std::wstring name = temporaryPathFor(target);
    // Its name in the tool's terms is had before the file is made: from
    // then on nothing may fail before the file is named for removal.
    std::string named = windows::utf8FromWide(name);
    // Shared for removal alone: an interrupt removes it while it is open.
    fd_ = windows::owning(::CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE,
                                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
    error = ::GetLastError();
    if (fd_.valid()) {
      if (windows::statusOf(windows::handleOf(fd_), written_) != 0) {
        // Removed through the handle that made it, which no other file
        // can have taken.
        error = ::GetLastError();
        FILE_DISPOSITION_INFO disposition = {};
        disposition.DeleteFile = TRUE;
        ::SetFileInformationByHandle(windows::handleOf(fd_), FileDispositionInfo, &disposition,
                                     sizeof disposition);
        fd_.reset();
        return PassFailure{FailedStep::createTemporary, windows::errnoFromError(error)};
      }
      // Moved, not copied: nothing is allocated between making the file
      // and naming it for removal.
      temporaryName_ = std::move(named);
      removal_.arm(target_, temporaryName_, written_);
    } else if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  if (!fd_.valid()) return failureToCreate(windows::errnoFromError(error));
  return std::nullopt;
}

std::optional<PassFailure> ReplacementFile::flushToDisk() {
  if (!::FlushFileBuffers(windows::handleOf(fd_))) {
    return PassFailure{FailedStep::flushToDisk, windows::lastErrno()};
  }
  if (!fd_.close()) return PassFailure{FailedStep::flushToDisk, windows::lastErrno()};
  return std::nullopt;
}

// Windows cannot swap two names: the new content takes the name by a
// replacement, and a version that another program renames over the file
// in the moment before is replaced in turn. Writers are refused until then
// by the input's watch, which goes with it.
ReplacementFile::Exchange ReplacementFile::exchangeWithOriginal(InputFile&) { return {}; }

std::optional<PassFailure> ReplacementFile::renameOverOriginal(InputFile& input) {
  std::wstring temporary, target;
  windows::wideFromUtf8(temporaryName_, temporary);
  windows::wideFromUtf8(target_.name, target);
  // The original, for the moment it may spend under another name.
  const std::wstring backup = temporaryPathFor(target);
  windows::InterruptsHeld held;
  if (DWORD error = windows::copyShownAttributes(target, temporary)) {
    return PassFailure{FailedStep::rename, windows::errnoFromError(error)};
  }
  const windows::Replaced replaced = windows::replaceFile(temporary, target, backup);
  input.stopWatchingForWriters();
  // Should the original be stranded under the backup name, it stays
  // there: its name is shaped like a leftover's, and it is the only copy.
  if (replaced.error != ERROR_SUCCESS) {
    return PassFailure{FailedStep::rename, windows::errnoFromError(replaced.error)};
  }
  removal_.release();
  if (!replaced.originalMovedTo.empty()) {
    // Still open for reading here, the original goes once it is closed.
    if (DWORD error = windows::removeIfStill(replaced.originalMovedTo.c_str(),
                                             original_.device, original_.fileNumber)) {
      return PassFailure{FailedStep::flushDirectory, windows::errnoFromError(error)};
    }
  }
  return std::nullopt;
}

std::optional<PassFailure> ReplacementFile::flushDirectory() {
  std::wstring target;
  windows::wideFromUtf8(target_.name, target);
  if (DWORD error = windows::flushFileAt(target)) {
    return PassFailure{FailedStep::flushDirectory, windows::errnoFromError(error)};
  }
  return std::nullopt;
}

}  // namespace tsummary
