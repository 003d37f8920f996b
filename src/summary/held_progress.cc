/*
 * Passes bytes from one thread to another through a bounded buffer. The reporting side appends and
 * waits while the buffer is full; the taking side swaps the whole buffer out and waits while it is
 * empty. One mutex guards the buffer and both flags, and one condition variable serves both waits.
 */
#include "summary/held_progress.h"

#include <algorithm>

namespace tsummary {

HeldProgress::HeldProgress(std::size_t capacity) : capacity_(capacity) {
  held_.reserve(capacity);
}

void HeldProgress::hold(std::string_view bytes) {
  std::unique_lock lock(mutex_);
  while (!bytes.empty() && !discarded_) {
    if (held_.size() == capacity_) {
      changed_.wait(lock, [this] { return held_.size() < capacity_ || discarded_; });
      continue;
    }
    // With 10 of 16 bytes held, a piece of 20 puts in 6 and loops with 14 left.
    const std::size_t room = std::min(capacity_ - held_.size(), bytes.size());
    const bool wasEmpty = held_.empty();
    held_.append(bytes.substr(0, room));
    bytes.remove_prefix(room);
    // The taker waits only on an empty buffer.
    if (wasEmpty) changed_.notify_all();
  }
}

void HeldProgress::finish() {
  std::lock_guard lock(mutex_);
  finished_ = true;
  changed_.notify_all();
}

void HeldProgress::discard() {
  std::lock_guard lock(mutex_);
  discarded_ = true;
  held_.clear();
  changed_.notify_all();
}

bool HeldProgress::take(std::string& taken) {
  taken.clear();
  // So that the swap leaves the pass a buffer as large as its own.
  taken.reserve(capacity_);
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !held_.empty() || finished_; });
  // Bytes held at the finish are still handed over first.
  if (held_.empty()) return false;
  const bool wasFull = held_.size() == capacity_;
  taken.swap(held_);
  if (wasFull) changed_.notify_all();
  return true;
}

}  // namespace tsummary
