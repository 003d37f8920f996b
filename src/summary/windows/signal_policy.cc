#include "summary/signal_policy.h"

#include <windows.h>

#include "summary/temporary_removal.h"
#include "summary/windows/signal_policy.h"

namespace tsummary {
namespace windows {
namespace {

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

void removeTemporaryAndEnd(UINT exitCode) {
  TemporaryRemoval::removeOnSignal();
  // Not ExitProcess, which would run the tool's exit handlers while its
  // own thread may be anywhere.
  ::TerminateProcess(::GetCurrentProcess(), exitCode);
  // TerminateProcess does not return for the calling process.
  for (;;) ::Sleep(INFINITE);
}

}  // namespace windows

void installSignalPolicy() { ::SetConsoleCtrlHandler(windows::onConsoleEvent, TRUE); }

}  // namespace tsummary
