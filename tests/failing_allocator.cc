// An allocator for the allocation sweeps and the test of the reading
// threads, preloaded (LD_PRELOAD) into the tool's process alone: it counts
// the allocations made from the first open of a given path on and fails one
// of them, the way memory running out would, and counts the calls made on
// any other thread than the one that opened it. Allocation itself
// is left to the C library. The settings are read here and nowhere else;
// the tool knows nothing of them:
//
//   FAILING_ALLOCATOR_AFTER_OPEN  the path, as the tool opens it, whose first
//                                 open starts the count
//   FAILING_ALLOCATOR_FAIL        which allocation to fail, from 1; unset or 0
//                                 fails none
//   FAILING_ALLOCATOR_REPORT      a file that gets "COUNT FAILED WORKER
//                                 THREADS\n" when the process exits normally:
//                                 the allocations counted on the opener, how
//                                 many were failed, the calls to allocate or
//                                 free (a block, not a null pointer) made on
//                                 other threads, and the threads the opener
//                                 started
//
// operator new takes its memory from malloc, so C++ allocations are counted
// and failed here too, and fail as they would: with std::bad_alloc. A
// thread's first such call, freeing included, makes the C library give the
// thread a heap of its own.

// Fortified headers define open() inline, which would clash with the
// definitions below.
#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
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

// Only the opener counts these.
bool counting = false;
unsigned long counted = 0;
unsigned long failAt = 0;
int failures = 0;

// Set at the open, before the opener starts a thread.
pid_t opener = 0;
std::atomic<unsigned long> threadsStarted{0};
std::atomic<unsigned long> workerCalls{0};

pid_t thisThread() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

unsigned long numberFrom(const char* text) {
  unsigned long number = 0;
  for (; text != nullptr && *text >= '0' && *text <= '9'; ++text) {
    number = number * 10 + static_cast<unsigned long>(*text - '0');
  }
  return number;
}

// Whether this allocation is the one to fail; counts it on the thread it is
// made on.
bool failThisOne() {
  if (!counting) return false;
  if (thisThread() != opener) {
    ++workerCalls;
    return false;
  }
  if (++counted != failAt) return false;
  ++failures;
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
  opener = thisThread();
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
  char text[96];
  char* end = text + sizeof text;
  char* at = end;
  *--at = '\n';
  for (unsigned long number : {threadsStarted.load(), workerCalls.load(),
                               static_cast<unsigned long>(failures), counted}) {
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
  return failThisOne() ? nullptr : __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
  return failThisOne() ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* memory, size_t size) noexcept {
  // realloc(p, 0) frees; only a request for memory can fail.
  if (size != 0 && failThisOne()) return nullptr;
  return __libc_realloc(memory, size);
}

void* memalign(size_t alignment, size_t size) noexcept {
  return failThisOne() ? nullptr : __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
  return memalign(alignment, size);
}

int posix_memalign(void** memory, size_t alignment, size_t size) noexcept {
  if (failThisOne()) return ENOMEM;
  void* got = __libc_memalign(alignment, size);
  if (got == nullptr) return ENOMEM;
  *memory = got;
  return 0;
}

void free(void* memory) noexcept {
  if (memory != nullptr && counting && thisThread() != opener) ++workerCalls;
  __libc_free(memory);
}

// Counts the threads the opener starts.
int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*run)(void*),
                   void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto create = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
  const int result = create(thread, attributes, run, argument);
  if (result == 0 && counting && thisThread() == opener) ++threadsStarted;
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
