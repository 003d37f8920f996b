// The POSIX side of WorkerThread: pthreads on a stack mapped here, as
// std::thread cannot give. The C library keeps the stacks it maps itself
// for later threads, and a later file would meet that much less of a memory
// limit; a stack given to the thread is the caller's, unmapped once the
// thread is joined.

#include "summary/worker_thread.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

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

// What a started thread leaves in its holder.
struct Held {
  pthread_t thread;
  void* mapping;
  std::size_t mappingBytes;
};
static_assert(sizeof(Held) <= 32, "a thread's name and stack must fit in their holder");

std::size_t pageBytes() {
  const long page = ::sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

// The mapping of a stack of `bytes`, whole pages of `page` bytes, and of an
// inaccessible page below it, so that an overflow faults rather than writing over
// whatever lies there. The guard is never writable, so it takes nothing of
// a data limit. nullptr without the memory.
void* mapStack(std::size_t page, std::size_t bytes, std::size_t& mappingBytes) {
  mappingBytes = page + bytes;
  void* mapping = ::mmap(nullptr, mappingBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  if (::mprotect(static_cast<char*>(mapping) + page, bytes, PROT_READ | PROT_WRITE) != 0) {
    ::munmap(mapping, mappingBytes);
    return nullptr;
  }
  return mapping;
}

}  // namespace

bool WorkerThread::start(void (*run)(void*), void* argument) {
  join();
  run_ = run;
  argument_ = argument;
  std::size_t stack = kStackSize;
#ifdef PTHREAD_STACK_MIN
  // A system may ask for more; a sanitizer's build does.
  if (stack < static_cast<std::size_t>(PTHREAD_STACK_MIN)) {
    stack = static_cast<std::size_t>(PTHREAD_STACK_MIN);
  }
#endif
  const std::size_t page = pageBytes();
  stack = (stack + page - 1) / page * page;
  Held held;
  held.mapping = mapStack(page, stack, held.mappingBytes);
  if (held.mapping == nullptr) return false;
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) {
    ::munmap(held.mapping, held.mappingBytes);
    return false;
  }
  // A signal sent to the process is handled by the thread that started the
  // workers: the signal policy orders its notes with signal fences, which
  // order them only against a handler on the same thread. A fault of the
  // worker's own still reaches it. The set's calls are unqualified, as
  // where the system defines them as macros.
  sigset_t blocked, previous;
  sigfillset(&blocked);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) {
    sigdelset(&blocked, fault);
  }
  ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  const bool started =
      ::pthread_attr_setstack(&attributes, static_cast<char*>(held.mapping) + page, stack) == 0 &&
      ::pthread_create(&held.thread, &attributes, &WorkerEntry::run, this) == 0;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::pthread_attr_destroy(&attributes);
  if (!started) {
    ::munmap(held.mapping, held.mappingBytes);
    return false;
  }
  std::memcpy(handle_, &held, sizeof held);
  started_ = true;
  return true;
}

void WorkerThread::join() {
  if (!started_) return;
  Held held;
  std::memcpy(&held, handle_, sizeof held);
  ::pthread_join(held.thread, nullptr);
  // The thread is gone: its stack is nobody's.
  ::munmap(held.mapping, held.mappingBytes);
  started_ = false;
}

}  // namespace tsummary
