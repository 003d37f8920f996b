#ifndef TSUMMARY_SUMMARY_FD_H_
#define TSUMMARY_SUMMARY_FD_H_

// An open file descriptor with one owner, and the one loop that writes all
// of a buffer to a descriptor.

#include <cstddef>
#include <string_view>
#include <utility>

namespace tsummary {

/// Owns one open file descriptor and closes it when it goes, so that no
/// path leaks one. Move-only; -1 means none.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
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

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  /// Closes the descriptor now and reports whether the close succeeded:
  /// for a file just written, a failed close can mean lost data.
  bool close();

  /// Closes the descriptor, if any, ignoring the outcome.
  void reset();

 private:
  int fd_ = -1;
};

/// Writes all of `bytes` to `fd`, going on after short writes and
/// interruptions. Returns 0, or the errno of the write that failed.
int writeAll(int fd, std::string_view bytes);

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_FD_H_
