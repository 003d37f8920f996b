// The Windows side of WorkerThread: CreateThread, which can reserve a
// small stack, as std::thread cannot.

#include "summary/worker_thread.h"

#include <windows.h>

#include <cstring>

namespace tsummary {

struct WorkerEntry {
  static DWORD WINAPI run(LPVOID thread) {
    static_cast<WorkerThread*>(thread)->runHere();
    return 0;
  }
};

bool WorkerThread::start(void (*run)(void*), void* argument) {
  // Ends any earlier run first; its handle and fields are about to be overwritten.
  join();
  run_ = run;
  argument_ = argument;
  // The new thread reads run_ and argument_ through `this`, so both are set before it exists.
  HANDLE thread = ::CreateThread(nullptr, kStackSize, &WorkerEntry::run, this,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return false;
  std::memcpy(handle_, &thread, sizeof thread);
  started_ = true;
  return true;
}

void WorkerThread::join() {
  // Makes a repeated join, or one after a failed start, do nothing, so each handle is closed once.
  if (!started_) return;
  HANDLE thread;
  std::memcpy(&thread, handle_, sizeof thread);
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
  started_ = false;
}

}  // namespace tsummary
