#include "summary/temporary_removal.h"

#include <windows.h>

#include <cstdint>
#include <iterator>

#include "summary/windows/replace.h"
#include "summary/windows/temporary_removal.h"
#include "summary/windows/wide_text.h"

namespace tsummary {
namespace {

// The name is kept in a fixed buffer, so that the handler needs nothing
// that could be half made: it reads the name only under the lock, whose
// holder has the turn.
struct Slot {
  SRWLOCK lock = SRWLOCK_INIT;
  bool armed = false;
  std::uint64_t device = 0, fileNumber = 0;
  // The longest path Windows has, and its end.
  wchar_t path[32768] = {};
};
Slot slot;

void removeNamed() {
  if (slot.armed) windows::removeIfStill(slot.path, slot.device, slot.fileNumber);
  slot.armed = false;
}

}  // namespace

namespace windows {

InterruptsHeld::InterruptsHeld() { ::AcquireSRWLockExclusive(&slot.lock); }

InterruptsHeld::~InterruptsHeld() { ::ReleaseSRWLockExclusive(&slot.lock); }

}  // namespace windows

// By the name the slot keeps: converting the name back to UTF-16 would
// allocate, in a destructor that may run because memory ran out.
TemporaryRemoval::~TemporaryRemoval() { removeNow(); }

// The name is the temporary file's full path, in the tool's UTF-8.
// Allocates nothing: the file is already made.
void TemporaryRemoval::arm(const TargetFile&, std::string_view path, const FileStatus& file) {
  slot.device = file.device;
  slot.fileNumber = file.fileNumber;
  // Into the fixed buffer, one character at a time: the name came from
  // UTF-16, so every character converts back.
  std::size_t length = 0;
  while (!path.empty() && length + 2 < std::size(slot.path)) {
    const windows::DecodedCharacter character = windows::decodeUtf8(path);
    if (character.length == 0 || character.codePoint < 0) break;
    length += windows::encodeUtf16(character.codePoint, slot.path + length);
    path.remove_prefix(character.length);
  }
  slot.path[length] = L'\0';
  slot.armed = true;
  armed_ = true;
}

void TemporaryRemoval::release() {
  slot.armed = false;
  armed_ = false;
}

bool TemporaryRemoval::removeNow() {
  if (!armed_) return true;
  armed_ = false;
  windows::InterruptsHeld held;
  if (!slot.armed) return true;
  const DWORD error = windows::removeIfStill(slot.path, slot.device, slot.fileNumber);
  slot.armed = false;
  // Gone, or another's file at the name: none of the tool's is there.
  return error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND ||
         error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_INVALID;
}

void TemporaryRemoval::removeOnSignal() {
  // The lock is never given back: the process ends holding it, so the
  // tool's own thread cannot start another step meanwhile.
  ::AcquireSRWLockExclusive(&slot.lock);
  removeNamed();
}

}  // namespace tsummary
