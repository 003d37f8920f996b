// The POSIX side of WorkerThread: pthreads, whose attributes can set the
// stack's size, as std::thread cannot.

#include "summary/worker_thread.h"

#include <pthread.h>

#include <climits>
#include <cstring>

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
  pthread_t thread;
  const bool started = ::pthread_attr_setstacksize(&attributes, stack) == 0 &&
                       ::pthread_create(&thread, &attributes, &WorkerEntry::run, this) == 0;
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
