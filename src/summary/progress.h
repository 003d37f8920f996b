#ifndef TSUMMARY_SUMMARY_PROGRESS_H_
#define TSUMMARY_SUMMARY_PROGRESS_H_

#include <string_view>

namespace tsummary {

/// What a pass reports as it goes. The pass only reports; its caller decides
/// where the reports go: processFile shows them on the console, tests record
/// them, benchmarks drop them.
class Progress {
 public:
  virtual ~Progress() = default;
  /// A line of the comment block was read.
  virtual void onComment() = 0;
  /// The comment block is over: the data rows begin.
  virtual void onDataStart() = 0;
  /// The first data row begins.
  virtual void onFirstRowStart() = 0;
  /// The next bytes of the first data row, as read; a long row comes in
  /// several pieces.
  virtual void onFirstRowPiece(std::string_view bytes) = 0;
  /// The first data row is over.
  virtual void onFirstRowEnd() = 0;
  /// The file is read; the rewrite begins.
  virtual void onWritingBack() = 0;
};

/// Shows the reports on standard output, as the tool's progress lines:
/// "Read a comment", "Reading data ", "Read " and the first row, and
/// "Done reading data; writing back". Only the first row's line is flushed
/// at once.
class ConsoleProgress final : public Progress {
 public:
  void onComment() override;
  void onDataStart() override;
  void onFirstRowStart() override;
  void onFirstRowPiece(std::string_view bytes) override;
  void onFirstRowEnd() override;
  void onWritingBack() override;
};

/// Drops the reports: for work whose lines are shown elsewhere or not at
/// all (a part of a file read on another thread, a benchmark).
class SilentProgress final : public Progress {
 public:
  void onComment() override {}
  void onDataStart() override {}
  void onFirstRowStart() override {}
  void onFirstRowPiece(std::string_view) override {}
  void onFirstRowEnd() override {}
  void onWritingBack() override {}
};

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_PROGRESS_H_
