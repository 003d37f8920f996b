#include "summary/read_pass.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>
#include <vector>

#include "summary/console.h"
#include "summary/fields.h"
#include "summary/line_splitter.h"
#include "summary/plain_rows.h"

namespace tsummary {
namespace {

// Takes the lines of one file in order and keeps the figures up to date.
class RowScanner {
 public:
  explicit RowScanner(SummaryState& state) : state_(state) {}

  // Returns false when a time is out of range; lineNumber() then tells where.
  bool onLine(std::string_view line) {
    ++lineNumber_;
    switch (region_) {
      case Region::comments:
        if (!line.empty() && line.front() == '#') {
          onComment(line);
          return true;
        }
        endComments();
        return onFirstRow(line);
      case Region::firstRow:
        return onFirstRow(line);
      case Region::furtherRows:
        return onFurtherRow(line);
    }
    return true;
  }

  /// Reads the plain rows at the start of `bytes`, which begins a line, for
  /// as long as they come; returns how many bytes they took. Sets `inRange`
  /// to false, like onLine, when a time is out of range. Call only while
  /// inDataRows().
  std::size_t onPlainRows(std::string_view bytes, bool& inRange) {
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    double time;
    while (std::size_t length = readPlainRow(at, end, time, values_)) {
      ++lineNumber_;
      at += length;
      if (!takeRow(time, values_.size())) {
        inRange = false;
        break;
      }
    }
    return static_cast<std::size_t>(at - bytes.data());
  }

  /// Whether the next line is a data row that may be plain.
  bool inDataRows() const {
    return region_ == Region::furtherRows && !values_.empty();
  }

  /// Whether a later line may be plain: the rows of a file without
  /// reactants never are.
  bool mayMeetPlainRows() const {
    return region_ != Region::furtherRows || !values_.empty();
  }

  // Called after the last line: a file may end inside its comment block.
  void finish() {
    if (region_ == Region::comments) endComments();
  }

  std::uint64_t lineNumber() const { return lineNumber_; }

 private:
  enum class Region { comments, firstRow, furtherRows };

  void onComment(std::string_view line) {
    if (isDeclaration(line)) {
      state_.reactantNames.emplace_back(reactantNameOf(line));
    }
    writeText({"Read a comment\n"});
  }

  void endComments() {
    state_.maximumValues.assign(state_.reactantNames.size(), 0);
    values_.resize(state_.reactantNames.size());
    writeText({"Reading data \n"});
    region_ = Region::firstRow;
  }

  // Only the first row's time is used: its values do not enter the maxima.
  bool onFirstRow(std::string_view row) {
    writeLine({"Read ", row});
    region_ = Region::furtherRows;
    state_.lastTime = timeOf(row);
    return std::isfinite(state_.lastTime);
  }

  bool onFurtherRow(std::string_view row) {
    // A blank row carries no data; above all, a trailing one must not turn
    // the last time into 0.
    if (isBlank(row)) return true;
    return takeRow(timeOf(row), valuesOf(row, values_));
  }

  // Enters one data row's time and its first `count` values in values_.
  bool takeRow(double time, std::size_t count) {
    double difference = time - state_.lastTime;
    if (!std::isfinite(difference)) return false;
    if (difference < state_.minimumTimeDifference) {
      state_.minimumTimeDifference = difference;
    }
    if (difference > state_.maximumTimeDifference) {
      state_.maximumTimeDifference = difference;
    }
    state_.lastTime = time;
    for (std::size_t i = 0; i < count; ++i) {
      if (values_[i] > state_.maximumValues[i]) {
        state_.maximumValues[i] = values_[i];
      }
    }
    return true;
  }

  SummaryState& state_;
  std::vector<std::int32_t> values_;
  std::uint64_t lineNumber_ = 0;
  Region region_ = Region::comments;
};

}  // namespace

std::size_t chunkSizeFor(const InputFile& input) {
  constexpr std::size_t kSmallest = 4096;
  auto size = static_cast<std::uint64_t>(input.status().st_size);
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(size + 1, kSmallest, kChunkSize));
}

ReadOutcome readSummary(InputFile& input, SummaryState& state,
                        std::size_t chunkSize) {
  ReadOutcome outcome;
  RowScanner scanner(state);
  LineSplitter splitter;
  auto onLine = [&scanner](std::string_view line) {
    return scanner.onLine(line);
  };
  bool inRange = true;
  // Plain rows are read straight from the chunk, every other line through
  // the splitter.
  auto onChunk = [&](std::string_view chunk) {
    // Rows that nearly fit the plain shape would be read twice. After this
    // many data lines in a row that are not plain, the rest of the chunk
    // goes to the splitter at once.
    constexpr int kMissesBeforeGivingUp = 16;
    int misses = 0;
    while (!chunk.empty() && scanner.mayMeetPlainRows() &&
           misses < kMissesBeforeGivingUp) {
      if (!splitter.inLine() && scanner.inDataRows()) {
        std::size_t taken = scanner.onPlainRows(chunk, inRange);
        if (!inRange) return false;
        misses = taken == 0 ? misses + 1 : 0;
        chunk.remove_prefix(taken);
      }
      chunk.remove_prefix(splitter.feedLine(chunk, onLine, inRange));
      if (!inRange) return false;
    }
    return inRange = splitter.feed(chunk, onLine);
  };
  bool readOk =
      input.readAll(chunkSize, InputFile::AfterReading::keepCached,
                    outcome.fingerprint, onChunk);
  if (!readOk) {
    outcome.status = ReadOutcome::Status::readError;
    return outcome;
  }
  if (inRange) inRange = splitter.finish(onLine);
  if (!inRange) {
    outcome.status = ReadOutcome::Status::timeOutOfRange;
    outcome.lineNumber = scanner.lineNumber();
    return outcome;
  }
  scanner.finish();
  return outcome;
}

}  // namespace tsummary
