#ifndef TSUMMARY_BENCH_WRITE_ALL_H_
#define TSUMMARY_BENCH_WRITE_ALL_H_

// Shared by the benchmark helpers that write files.

#include <unistd.h>

#include <cerrno>
#include <cstddef>

/// Writes the `size` bytes at `at` to `fd`, going on after short writes and
/// interruptions; false on an error.
inline bool writeAll(int fd, const char* at, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

#endif  // TSUMMARY_BENCH_WRITE_ALL_H_
