#ifndef TSUMMARY_SUMMARY_ROW_SCANNER_H_
#define TSUMMARY_SUMMARY_ROW_SCANNER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "summary/comment_line.h"
#include "summary/fields.h"
#include "summary/input_file.h"
#include "summary/line_splitter.h"
#include "summary/pass_failure.h"
#include "summary/plain_rows.h"
#include "summary/progress.h"
#include "summary/row_values_reader.h"
#include "summary/summary_state.h"

namespace tsummary {

// Takes the lines of one file in order, each in the pieces the splitter
// hands out, tells what each line is (a comment, the data region's first
// line, a later row, a blank row) and hands it over: a reactant's name to
// the names, a row to the summary of the data region (summary_state.h),
// the comment block and the first row to the progress reports. Keeps
// nothing of a line but the state of the field being read (of a comment
// line, what CommentLine keeps). Stops at the summary's first failure;
// failure() then tells it. Stops too when a reactant's name cannot be read
// back; readError() then tells why.
class RowScanner {
 public:
  RowScanner(InputFile& input, Progress& progress)
      : progress_(progress),
        readAt_([&input](std::uint64_t offset, std::span<char> buffer, std::size_t& got) {
          return input.readAt(offset, buffer, got);
        }) {}

  /// A scanner for a part of the data rows after the first, of a file with
  /// `reactants` reactants: each line it is given is a later row, and it
  /// reports nothing to `progress`. It holds all the memory its rows need,
  /// so that scanning them allocates nothing.
  RowScanner(InputFile& input, Progress& progress, std::size_t reactants)
      : RowScanner(input, progress) {
    summary_ = SummaryPart(reactants);
    summary_.reserveFirstValues();
    values_.resize(reactants);
    region_ = Region::furtherRows;
  }

  /// The chunk whose pieces come next, and where it stands in the file.
  void enterChunk(const ChunkPlace& chunk) { chunk_ = chunk; }

  /// The next bytes of the current line.
  void onPiece(std::string_view bytes) {
    if (!lineStarted_) startLine(bytes.front());
    switch (kind_) {
      case Kind::comment:
        comment_.feed(bytes, chunk_);
        break;
      case Kind::firstRow:
        progress_.onFirstRowPiece(bytes);
        time_.feed(bytes);
        break;
      case Kind::furtherRow:
        blank_ = blank_ && isBlank(bytes);
        time_.feed(bytes);
        rowValues_.feed(bytes);
        break;
    }
  }

  /// The current line is over; returns false to stop.
  bool onLineEnd() {
    if (!lineStarted_) startLine(std::nullopt);
    lineStarted_ = false;
    switch (kind_) {
      case Kind::comment:
        if (comment_.declaresReactant()) {
          std::string name;
          readError_ = comment_.takeReactantName(name, readAt_);
          if (readError_) return false;
          reactantNames_.push_back(std::move(name));
        }
        progress_.onComment();
        return true;
      case Kind::firstRow:
        progress_.onFirstRowEnd();
        // Its values are not even read: only its time enters.
        return summary_.enterFirstRow(time_.value());
      case Kind::furtherRow:
        if (blank_) {
          summary_.enterBlank();
          return true;
        }
        return summary_.enterRow(
            time_.value(), std::span(values_.data(), rowValues_.finish()));
    }
    return !summary_.failed();
  }

  /// Reads the plain rows at the start of `bytes`, which begins a line, for
  /// as long as they come; returns how many bytes they took. Call only when
  /// nextLineMayBePlain().
  std::size_t onPlainRows(std::string_view bytes) {
    return readPlainRows(bytes, values_,
                         [this](double time, std::span<const std::int32_t> values) {
                           return summary_.enterRow(time, values);
                         });
  }

  /// Whether the next line may be a plain row: only data rows after the
  /// first can be, and only in a file with reactants.
  bool nextLineMayBePlain() const {
    return region_ == Region::furtherRows && !values_.empty();
  }

  /// Whether any later line may be a plain row: not once the data rows of a
  /// file without reactants have begun.
  bool laterLinesMayBePlain() const {
    return region_ != Region::furtherRows || !values_.empty();
  }

  // Called after the last line: a file may end inside its comment block.
  void finish() {
    if (region_ == Region::comments) endComments();
  }

  /// Whether the data region's first line has begun.
  bool pastFirstRow() const { return region_ == Region::furtherRows; }
  std::size_t reactantCount() const { return values_.size(); }

  /// Stops with `failure` (a failed read) after the lines read so far.
  void stop(const PassFailure& failure) { summary_.stop(failure); }

  bool failed() const { return summary_.failed(); }
  std::optional<PassFailure> failure() const { return summary_.failure(commentLines_); }
  SystemError readError() const { return readError_; }

  /// The file's summary; call once, after finish().
  SummaryState summary() {
    return std::move(summary_).summary(std::move(reactantNames_));
  }

  /// What the scanner holds apart: the summary of the lines after the
  /// comment block, the comment block's length and the reactants' names.
  /// Call once, after finish().
  SummaryPart takePart() { return std::move(summary_); }
  std::uint64_t commentLines() const { return commentLines_; }
  std::vector<std::string> takeReactantNames() { return std::move(reactantNames_); }

 private:
  enum class Region { comments, firstRow, furtherRows };
  enum class Kind { comment, firstRow, furtherRow };

  // Decides what the line is from its first byte (none for an empty line).
  void startLine(std::optional<char> firstByte) {
    lineStarted_ = true;
    if (region_ == Region::comments) {
      if (firstByte == kCommentMarker) {
        ++commentLines_;
        kind_ = Kind::comment;
        comment_ = CommentLine();
        return;
      }
      endComments();
    }
    time_.restart();
    if (region_ == Region::firstRow) {
      kind_ = Kind::firstRow;
      region_ = Region::furtherRows;
      progress_.onFirstRowStart();
      return;
    }
    kind_ = Kind::furtherRow;
    blank_ = true;
    rowValues_ = RowValuesReader(values_);
  }

  void endComments() {
    summary_ = SummaryPart(reactantNames_.size());
    values_.resize(reactantNames_.size());
    progress_.onDataStart();
    region_ = Region::firstRow;
  }

  Progress& progress_;
  std::vector<std::string> reactantNames_;
  SummaryPart summary_;
  std::vector<std::int32_t> values_;
  std::uint64_t commentLines_ = 0;
  Region region_ = Region::comments;
  SystemError readError_;
  const ReadAt readAt_;
  ChunkPlace chunk_;
  // The line being read.
  bool lineStarted_ = false;
  Kind kind_ = Kind::comment;
  CommentLine comment_;
  RowTimeReader time_;
  RowValuesReader rowValues_{std::span<std::int32_t>()};
  bool blank_ = true;
};

/// Hands the lines of `chunk`, the next bytes of the file after those fed
/// so far, to `scanner` through `splitter`, plain rows straight from the
/// chunk and every other line through the splitter. Returns false to stop.
inline bool feedChunk(std::string_view chunk, LineSplitter& splitter, RowScanner& scanner) {
  // Rows that nearly fit the plain shape would be read twice. After this
  // many data lines in a row that are not plain, the rest of the chunk goes
  // to the splitter at once.
  constexpr int kMissesBeforeGivingUp = 16;
  int misses = 0;
  while (!chunk.empty() && scanner.laterLinesMayBePlain() &&
         misses < kMissesBeforeGivingUp) {
    if (!splitter.inLine() && scanner.nextLineMayBePlain()) {
      std::size_t taken = scanner.onPlainRows(chunk);
      if (scanner.failed()) return false;
      misses = taken == 0 ? misses + 1 : 0;
      chunk.remove_prefix(taken);
    }
    bool goOn;
    chunk.remove_prefix(splitter.feedLine(chunk, scanner, goOn));
    if (!goOn) return false;
  }
  return splitter.feed(chunk, scanner);
}

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_ROW_SCANNER_H_
