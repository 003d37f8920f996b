// An allocator for the allocation sweeps and the tests of memory running out
// on threads, preloaded (LD_PRELOAD) into the tool's process alone: it
// counts the allocations made from the first open of a given path on and
// fails one of them, or one on each of two threads, the way memory running
// out would. Allocation itself is left to the C library. The settings are read
// here and nowhere else; the tool knows nothing of them:
//
//   FAILING_ALLOCATOR_AFTER_OPEN  the path, as the tool opens it, whose first
//                                 open starts the count
//   FAILING_ALLOCATOR_FAIL        which allocation to fail, from 1; unset or 0
//                                 fails none
//   FAILING_ALLOCATOR_ON_THREADS  instead of a count, which threads fail a
//                                 malloc (see below): "worker", "opener" or
//                                 "both"
//   FAILING_ALLOCATOR_REPORT      a file that gets "COUNT FAILED\n" when the
//                                 process exits normally: the allocations
//                                 counted (none on threads), and how many
//                                 were failed
//
// operator new takes its memory from malloc, so C++ allocations are counted
// and failed here too, and fail as they would: with std::bad_alloc.
//
// On threads, the opener is the thread that opened the path, and a worker
// any other. "worker" fails the first malloc made on a worker; "opener" the
// opener's first malloc after it started a thread; "both" fails both at the
// same moment: each is held until the other has arrived, and they return
// together. Then the first free each of the two makes is held until the
// other has come as far (has called here again) or sleeps, waiting for a
// lock the first holds, say: so two threads that give the same memory back
// both reach free() with it, whatever the order they run in, and that is
// reported on standard error, and the process aborts, as the C library
// would if it saw it.

// Fortified headers define open() inline, which would clash with the
// definitions below.
#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

using std::size_t;

extern "C" {
// The C library's own allocator, which glibc exports under these names for
// allocators that wrap it.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* memory, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* memory);
}

namespace {

// The tool runs one thread, so plain counters do.
bool counting = false;
unsigned long counted = 0;
unsigned long failAt = 0;
// On threads too.
std::atomic<int> failures{0};

enum class OnThreads { none, worker, opener, both };
// Set at the open, before the opener starts a thread.
OnThreads onThreads = OnThreads::none;
pid_t opener = 0;
std::atomic<bool> threadStarted{false};

// A thread whose malloc fails: [0] the opener, [1] a worker.
struct FailingThread {
  std::atomic<pid_t> thread{0};
  // It has left the rendezvous, returning the failure.
  std::atomic<bool> released{false};
  // It has called here again since, freeing `freed` (or not freeing).
  std::atomic<void*> freed{nullptr};
  std::atomic<bool> movedOn{false};
};
FailingThread failingThreads[2];

pid_t thisThread() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

unsigned long numberFrom(const char* text) {
  unsigned long number = 0;
  for (; text != nullptr && *text >= '0' && *text <= '9'; ++text) {
    number = number * 10 + static_cast<unsigned long>(*text - '0');
  }
  return number;
}

// Whether `thread` sleeps in the kernel. Read by plain system calls, which
// allocate nothing.
bool sleeping(pid_t thread) {
  char path[64] = "/proc/self/task/";
  char digits[16];
  int length = 0;
  do {
    digits[length++] = static_cast<char>('0' + thread % 10);
    thread /= 10;
  } while (thread != 0);
  char* at = path + std::strlen(path);
  while (length > 0) *at++ = digits[--length];
  std::strcpy(at, "/stat");
  const int fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC));
  if (fd < 0) return false;
  char text[512];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return false;
  text[got] = '\0';
  // "PID (NAME) STATE ...", where NAME may hold anything.
  const char* end = std::strrchr(text, ')');
  return end != nullptr && end[1] == ' ' && end[2] == 'S';
}

// Every call here on a thread whose malloc failed, from its first call
// after the failure on: holds that thread's first free, as the header says.
void noteCall(bool freeing, void* memory) {
  if (onThreads == OnThreads::none) return;
  const pid_t self = thisThread();
  int slot = 0;
  while (slot < 2 && failingThreads[slot].thread.load() != self) ++slot;
  if (slot == 2) return;
  FailingThread& me = failingThreads[slot];
  if (!me.released.load() || me.movedOn.load()) return;
  me.freed.store(freeing ? memory : nullptr);
  me.movedOn.store(true);
  if (onThreads != OnThreads::both || !freeing || memory == nullptr) return;
  FailingThread& other = failingThreads[1 - slot];
  while (!other.movedOn.load() && !(other.released.load() && sleeping(other.thread.load()))) {
    ::sched_yield();
  }
  if (other.movedOn.load() && other.freed.load() == memory) {
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) {
      const char text[] = "failing allocator: the same memory freed on two threads at once\n";
      (void)::write(STDERR_FILENO, text, sizeof text - 1);
    }
    std::abort();
  }
}

// Whether this malloc, on this thread, is one to fail on threads.
bool failOnThread() {
  const pid_t self = thisThread();
  const bool isOpener = self == opener;
  if (isOpener ? onThreads == OnThreads::worker || !threadStarted.load()
               : onThreads == OnThreads::opener) {
    return false;
  }
  FailingThread& me = failingThreads[isOpener ? 0 : 1];
  pid_t none = 0;
  if (!me.thread.compare_exchange_strong(none, self)) return false;
  ++failures;
  if (onThreads == OnThreads::both) {
    while (failingThreads[isOpener ? 1 : 0].thread.load() == 0) ::sched_yield();
  }
  me.released.store(true);
  return true;
}

// Whether this allocation is the one to fail.
bool failThisOne(bool isMalloc) {
  if (!counting) return false;
  if (onThreads != OnThreads::none) {
    noteCall(false, nullptr);
    if (!isMalloc || !failOnThread()) return false;
  } else {
    if (++counted != failAt) return false;
    ++failures;
  }
  errno = ENOMEM;
  return true;
}

void noteOpen(const char* path) {
  const char* trigger = ::getenv("FAILING_ALLOCATOR_AFTER_OPEN");
  if (counting || path == nullptr || trigger == nullptr ||
      std::strcmp(path, trigger) != 0) {
    return;
  }
  failAt = numberFrom(::getenv("FAILING_ALLOCATOR_FAIL"));
  if (const char* threads = ::getenv("FAILING_ALLOCATOR_ON_THREADS")) {
    onThreads = std::strcmp(threads, "worker") == 0   ? OnThreads::worker
                : std::strcmp(threads, "opener") == 0 ? OnThreads::opener
                : std::strcmp(threads, "both") == 0   ? OnThreads::both
                                                      : OnThreads::none;
    opener = thisThread();
  }
  counting = true;
}

// Whether open() is given a mode after its flags.
bool takesMode(int flags) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

int openAt(int directory, const char* path, int flags, mode_t mode) {
  noteOpen(path);
  return static_cast<int>(::syscall(SYS_openat, directory, path, flags, mode));
}

// Reports by plain system calls, which allocate nothing.
__attribute__((destructor)) void report() {
  const char* path = ::getenv("FAILING_ALLOCATOR_REPORT");
  if (path == nullptr) return;
  char text[32];
  char* end = text + sizeof text;
  char* at = end;
  *--at = '\n';
  for (unsigned long number : {static_cast<unsigned long>(failures.load()), counted}) {
    do {
      *--at = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number != 0);
    *--at = ' ';
  }
  ++at;
  int fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path,
                                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (fd < 0) return;
  (void)::write(fd, at, static_cast<size_t>(end - at));
  ::close(fd);
}

}  // namespace

extern "C" {

void* malloc(size_t size) noexcept {
  return failThisOne(true) ? nullptr : __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
  return failThisOne(false) ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* memory, size_t size) noexcept {
  // realloc(p, 0) frees; only a request for memory can fail.
  if (size != 0 && failThisOne(false)) return nullptr;
  return __libc_realloc(memory, size);
}

void* memalign(size_t alignment, size_t size) noexcept {
  return failThisOne(false) ? nullptr : __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
  return memalign(alignment, size);
}

int posix_memalign(void** memory, size_t alignment, size_t size) noexcept {
  if (failThisOne(false)) return ENOMEM;
  void* got = __libc_memalign(alignment, size);
  if (got == nullptr) return ENOMEM;
  *memory = got;
  return 0;
}

void free(void* memory) noexcept {
  if (counting) noteCall(true, memory);
  __libc_free(memory);
}

// Notes that the opener has started a thread.
int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*run)(void*),
                   void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto create = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
  const int result = create(thread, attributes, run, argument);
  if (result == 0 && counting && onThreads != OnThreads::none && thisThread() == opener) {
    threadStarted.store(true);
  }
  return result;
}

// Every way the tool may open the path, fortified builds' included.
int open(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  mode_t mode = takesMode(flags) ? va_arg(rest, mode_t) : 0;
  va_end(rest);
  return openAt(AT_FDCWD, path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  mode_t mode = takesMode(flags) ? va_arg(rest, mode_t) : 0;
  va_end(rest);
  return openAt(directory, path, flags, mode);
}

int open64(const char* path, int flags, ...)
    __attribute__((alias("open")));
int openat64(int directory, const char* path, int flags, ...)
    __attribute__((alias("openat")));

int __open_2(const char* path, int flags) {
  return openAt(AT_FDCWD, path, flags, 0);
}
int __open64_2(const char* path, int flags) __attribute__((alias("__open_2")));
int __openat_2(int directory, const char* path, int flags) {
  return openAt(directory, path, flags, 0);
}
int __openat64_2(int directory, const char* path, int flags)
    __attribute__((alias("__openat_2")));

}  // extern "C"
