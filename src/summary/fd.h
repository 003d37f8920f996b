#ifndef TSUMMARY_SUMMARY_FD_H_
#define TSUMMARY_SUMMARY_FD_H_

// An open file with one owner, and the one loop that writes all of a buffer
// to it. What closing and writing mean is the platform's: a file descriptor
// on POSIX systems, a handle on Windows.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "summary/pass_failure.h"

namespace tsummary {

/// The platform's own reference to an open file: a file descriptor, or a
/// Windows handle, either of which fits in a pointer-sized integer. -1 is
/// none on both.
using NativeHandle = std::intptr_t;

/// Owns one open file and closes it when it goes, so that no path leaks
/// one. Move-only; -1 means none.
class Fd {
 public:
  Fd() = default;
  explicit Fd(NativeHandle fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  NativeHandle get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  /// Closes the descriptor now and reports whether the close succeeded:
  /// for a file just written, a failed close can mean lost data.
  bool close();

  /// Closes the descriptor, if any, ignoring the outcome.
  void reset();

 private:
  NativeHandle fd_ = -1;
};

/// Writes all of `bytes` to `fd`, going on after short writes and
/// interruptions. Returns the failure of the write that failed, if any.
SystemError writeAll(NativeHandle fd, std::string_view bytes);

/// Asks the system to start putting `length` bytes written at `offset` on
/// disk, so that the disk works while the rest is produced and the final
/// flush has little left to do. Only a hint, where the system takes one: the
/// final flush reports any error.
void startWritingOut(NativeHandle fd, std::uint64_t offset, std::uint64_t length);

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_FD_H_
