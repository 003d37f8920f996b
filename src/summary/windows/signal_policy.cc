#include "summary/signal_policy.h"

#include <windows.h>

#include <iterator>
#include <cstdint>

#include "summary/windows/replace.h"
#include "summary/windows/temporary_removal.h"
#include "summary/windows/wide_text.h"

namespace tsummary {
namespace windows {
namespace {

// The name is kept in a fixed buffer, so that the handler needs nothing
// that could be half made: it reads the name only under the lock.
struct PendingRemoval {
  SRWLOCK lock = SRWLOCK_INIT;
  bool armed = false;
  std::uint64_t device = 0, fileNumber = 0;
  // The longest path Windows has, and its end.
  wchar_t path[32768] = {};
};
PendingRemoval pendingRemoval;

// Runs on a thread Windows starts for the event. Ctrl-C, Ctrl-Break, the
// console window closing, the user logging off and the system shutting
// down would each end the process by default: the temporary file goes
// first. An event the process was started to ignore (Ctrl-C, for a
// program started in the background) never reaches it.
BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The status Windows gives a program ended by Ctrl-C.
      removeTemporaryAndEnd(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    default:
      return FALSE;
  }
}

}  // namespace

InterruptsHeld::InterruptsHeld() { ::AcquireSRWLockExclusive(&pendingRemoval.lock); }

InterruptsHeld::~InterruptsHeld() { ::ReleaseSRWLockExclusive(&pendingRemoval.lock); }

void armTemporaryRemoval(std::string_view path, std::uint64_t device,
                         std::uint64_t fileNumber) {
  pendingRemoval.device = device;
  pendingRemoval.fileNumber = fileNumber;
  // Into the fixed buffer, one character at a time: the name came from
  // UTF-16, so every character converts back.
  std::size_t length = 0;
  while (!path.empty() && length + 2 < std::size(pendingRemoval.path)) {
    const DecodedCharacter character = decodeUtf8(path);
    if (character.length == 0 || character.codePoint < 0) break;
    length += encodeUtf16(character.codePoint, pendingRemoval.path + length);
    path.remove_prefix(character.length);
  }
  pendingRemoval.path[length] = L'\0';
  pendingRemoval.armed = true;
}

void disarmTemporaryRemoval() { pendingRemoval.armed = false; }

void removeArmedTemporary() {
  InterruptsHeld held;
  if (!pendingRemoval.armed) return;
  removeIfStill(pendingRemoval.path, pendingRemoval.device, pendingRemoval.fileNumber);
  pendingRemoval.armed = false;
}

void removeTemporaryAndEnd(UINT exitCode) {
  // The lock is never given back: the process ends holding it, so the
  // tool's own thread cannot start another step meanwhile.
  ::AcquireSRWLockExclusive(&pendingRemoval.lock);
  if (pendingRemoval.armed) {
    removeIfStill(pendingRemoval.path, pendingRemoval.device, pendingRemoval.fileNumber);
  }
  // Not ExitProcess, which would run the tool's exit handlers while its
  // own thread may be anywhere.
  ::TerminateProcess(::GetCurrentProcess(), exitCode);
  // TerminateProcess does not return for the calling process.
  for (;;) ::Sleep(INFINITE);
}

}  // namespace windows

void installSignalPolicy() { ::SetConsoleCtrlHandler(windows::onConsoleEvent, TRUE); }

}  // namespace tsummary
