#ifndef TSUMMARY_SUMMARY_HELD_PROGRESS_H_
#define TSUMMARY_SUMMARY_HELD_PROGRESS_H_

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "summary/progress.h"

namespace tsummary {

/// The progress of a file worked on ahead of its turn, as the console would
/// show it, held until the turn comes in a buffer of fixed size: once it is
/// full, the pass waits for the bytes to be taken. A first row a gigabyte
/// long thus goes out piece by piece, and never all at once in memory.
class HeldProgress final : public Progress {
 public:
  /// Holds at most `capacity` bytes; asks for them all now, so that the
  /// pass itself asks for no memory to report (std::bad_alloc if none).
  explicit HeldProgress(std::size_t capacity);

  void onComment() override { hold(kCommentLine); }
  void onDataStart() override { hold(kDataStartLine); }
  void onFirstRowStart() override { hold(kFirstRowLead); }
  void onFirstRowPiece(std::string_view bytes) override { hold(bytes); }
  void onFirstRowEnd() override { hold("\n"); }
  void onWritingBack() override { hold(kWritingBackLine); }

  /// The pass reports nothing more.
  void finish();

  /// What is held from now on goes nowhere, and the pass never waits.
  void discard();

  /// Waits until bytes are held or the pass is finished; hands over the
  /// bytes held, in `taken` (whose old content is dropped, its memory kept
  /// for the next turn). False once the pass has finished and all is taken.
  bool take(std::string& taken);

 private:
  void hold(std::string_view bytes);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string held_;
  std::size_t capacity_;
  bool finished_ = false;
  bool discarded_ = false;
};

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_HELD_PROGRESS_H_
