#ifndef TSUMMARY_SUMMARY_ALIGNED_BUFFER_H_
#define TSUMMARY_SUMMARY_ALIGNED_BUFFER_H_

#include <cstddef>
#include <utility>

#include "summary/large_blocks.h"

namespace tsummary {

/// Where every buffer that a read fills or a write drains begins: on a
/// 64-byte boundary. The kernel's copy between the page cache and a buffer
/// runs at less than half its speed into a buffer 16 bytes past such a
/// boundary, which is where the C library puts a large plain allocation
/// (bench/copy_alignment.cc: 1 MiB reads of a cached file on ext4 took 1.4
/// to 2.2 times as long, writes from 4 MiB buffers 1.5 times). At 64 bytes,
/// a cache line, the copies ran as fast as with a page-aligned buffer in
/// both directions. The buffers are pages of their own (large_blocks.h),
/// which begin on a page's boundary and so on this one.
inline constexpr std::size_t kBufferAlignment = 64;

/// An owning buffer of bytes starting on a kBufferAlignment boundary, in
/// pages taken from the system for it alone and given back when it goes, so
/// that no file's buffers stay with the C library for the next. Its bytes
/// are uninitialised. Taking one never throws: without the memory, the
/// buffer is empty and the caller reports ENOMEM, like any failed read or
/// write.
class AlignedBuffer {
 public:
  AlignedBuffer() = default;
  /// `size` bytes, or none if they cannot be had.
  explicit AlignedBuffer(std::size_t size)
      : data_(static_cast<char*>(takeLargeBlock(size))), size_(data_ != nullptr ? size : 0) {}
  AlignedBuffer(AlignedBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  AlignedBuffer& operator=(AlignedBuffer&& other) noexcept {
    AlignedBuffer gone(std::move(*this));
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }
  ~AlignedBuffer() {
    if (data_ != nullptr) giveBackLargeBlock(data_, size_);
  }

  /// The first byte; nullptr for an empty buffer.
  char* data() const { return data_; }
  std::size_t size() const { return size_; }
  /// False for a buffer never taken, or one whose memory could not be had.
  explicit operator bool() const { return data_ != nullptr; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_ALIGNED_BUFFER_H_
