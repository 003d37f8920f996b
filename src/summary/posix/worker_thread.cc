// The POSIX side of WorkerThread: pthreads, whose attributes can set the
// stack's size, as std::thread cannot.

#include "summary/worker_thread.h"

#include <pthread.h>
#include <signal.h>

#include <climits>
#include <cstring>
#include <initializer_list>

namespace tsummary {

struct WorkerEntry {
  static void* run(void* thread) {
    static_cast<WorkerThread*>(thread)->runHere();
    return nullptr;
  }
};

namespace {

static_assert(sizeof(pthread_t) <= 16, "a thread's name must fit in its holder");

}  // namespace

bool WorkerThread::start(void (*run)(void*), void* argument) {
  join();
  run_ = run;
  argument_ = argument;
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  std::size_t stack = kStackSize;
#ifdef PTHREAD_STACK_MIN
  // A system may ask for more; a sanitizer's build does.
  if (stack < static_cast<std::size_t>(PTHREAD_STACK_MIN)) {
    stack = static_cast<std::size_t>(PTHREAD_STACK_MIN);
  }
#endif
  // A signal sent to the process is handled by the thread that started the
  // workers: the signal policy orders its notes with signal fences, which
  // order them only against a handler on the same thread. A fault of the
  // worker's own still reaches it. The set's calls are unqualified, as
  // where the system defines them as macros.
  sigset_t held, previous;
  sigfillset(&held);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) {
    sigdelset(&held, fault);
  }
  ::pthread_sigmask(SIG_BLOCK, &held, &previous);
  pthread_t thread;
  const bool started = ::pthread_attr_setstacksize(&attributes, stack) == 0 &&
                       ::pthread_create(&thread, &attributes, &WorkerEntry::run, this) == 0;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::pthread_attr_destroy(&attributes);
  if (!started) return false;
  std::memcpy(handle_, &thread, sizeof thread);
  started_ = true;
  return true;
}

void WorkerThread::join() {
  if (!started_) return;
  pthread_t thread;
  std::memcpy(&thread, handle_, sizeof thread);
  ::pthread_join(thread, nullptr);
  started_ = false;
}

}  // namespace tsummary
