#include "summary/plain_rows.h"

#include <bit>

#include "summary/byte_mask.h"
#include "summary/byte_word.h"
#include "summary/digit_run.h"
#include "summary/exact_decimal.h"
#include "summary/grammar.h"

namespace tsummary {
namespace {

// The separators and line ends of a row, in order, found 64 bytes at a
// time. A line end is a line feed, or a carriage return directly before one.
// Any other carriage return in the 64 bytes makes the rows there not plain:
// the general reading drops it, which could join two fields.
class Separators {
 public:
  static constexpr std::size_t kStep = 64;

  Separators(const char* row, const char* end) : step_(row), end_(end) {
    if (fits()) load();
  }

  // Moves to the next separator; false when none is left within reach.
  bool next(const char*& at, bool& endsRow) {
    while (left_ == 0) {
      step_ += kStep;
      if (!fits()) return false;
      load();
    }
    const int offset = std::countr_zero(left_);
    left_ &= left_ - 1;
    at = step_ + offset;
    endsRow = (lineEnds_ >> offset) & 1;
    return true;
  }

 private:
  bool fits() const {
    constexpr auto kNeeded =
        static_cast<std::ptrdiff_t>(kStep + kPlainRowReadAhead);
    return end_ - step_ >= kNeeded;
  }

  void load() {
    const std::uint64_t lineFeeds = byteMask(step_, kLineFeed);
    const std::uint64_t carriageReturns = byteMask(step_, kCarriageReturn);
    // A pair split between two steps counts as lone: such rows go the
    // general way, which is only slower.
    if ((carriageReturns & ~(lineFeeds >> 1)) != 0) {
      end_ = step_;  // nothing more is within reach
      left_ = 0;
      return;
    }
    // The line feed after a carriage return is never reached: the row ends
    // at the carriage return.
    lineEnds_ = lineFeeds | carriageReturns;
    left_ = byteSetMask(step_, kSeparators) | lineEnds_;
  }

  const char* step_;
  const char* end_;
  std::uint64_t lineEnds_ = 0;
  std::uint64_t left_ = 0;
};

// The plain time of the `length` bytes at `at`; reads at most the 17 bytes
// from `at`.
bool readPlainTime(const char* at, std::size_t length, double& time) {
  constexpr std::size_t kLongest = 16;  // 15 digits and a point
  if (length == 0 || length > kLongest) return false;
  DigitRun integral = digitRunAt(at);
  auto integralLength = static_cast<std::size_t>(integral.length);
  if (integralLength == length) {
    time = exactDecimalValue(integral.value, 0);
    return true;
  }
  if (at[integralLength] != kDecimalPoint) return false;
  DigitRun fraction = digitRunAt(at + integralLength + 1);
  auto fractionLength = static_cast<std::size_t>(fraction.length);
  // Also refuses a run cut short at eight digits, and a lone point.
  if (integralLength + 1 + fractionLength != length || length == 1) {
    return false;
  }
  std::uint64_t digits = integral.value;
  for (std::size_t i = 0; i < fractionLength; ++i) digits *= 10;
  // At most 15 digits, as exactDecimalValue needs.
  time = exactDecimalValue(digits + fraction.value, fractionLength);
  return true;
}

// The value field from `start` to `separator` as digit values (for a field
// of digits) with zeros in front, the first byte in the lowest place; false
// when it is empty or longer than 8 bytes. Reads the 8 bytes at `start`.
bool alignedDigits(const char* start, const char* separator,
                   std::uint64_t& word) {
  const auto length = static_cast<std::size_t>(separator - start);
  if (length - 1 >= 8) return false;
  word = (loadWord(start) ^ (kOnes * static_cast<unsigned char>(kFirstDigit)))
         << (8 * (8 - length));
  return true;
}

}  // namespace

std::size_t readPlainRow(const char* row, const char* end, double& time,
                         std::span<std::int32_t> values) {
  Separators separators(row, end);
  const char* separator;
  bool endsRow;
  if (!separators.next(separator, endsRow) || endsRow ||
      !readPlainTime(row, static_cast<std::size_t>(separator - row), time)) {
    return 0;
  }
  // The second field: anything but empty.
  const char* secondField = separator + 1;
  if (!separators.next(separator, endsRow) || endsRow ||
      separator == secondField) {
    return 0;
  }
  // Takes the next value field; only the last value may end the row.
  auto nextValue = [&](std::size_t index, std::uint64_t& digits) {
    const char* start = separator + 1;
    return separators.next(separator, endsRow) &&
           (!endsRow || index + 1 == values.size()) &&
           alignedDigits(start, separator, digits);
  };
  // Values are converted two at a time.
  for (std::size_t i = 0; i < values.size(); i += 2) {
    const bool pair = i + 1 < values.size();
    std::uint64_t first;
    std::uint64_t second = 0;
    std::uint32_t firstValue;
    std::uint32_t secondValue;
    if (!nextValue(i, first) || (pair && !nextValue(i + 1, second)) ||
        !valuesOfDigitPair(first, second, firstValue, secondValue)) {
      return 0;
    }
    values[i] = static_cast<std::int32_t>(firstValue);
    if (pair) values[i + 1] = static_cast<std::int32_t>(secondValue);
  }
  // Fields beyond the reactants' are not read, as in the general reading.
  while (!endsRow) {
    if (!separators.next(separator, endsRow)) return 0;
  }
  const char* const lineFeed =
      *separator == kCarriageReturn ? separator + 1 : separator;
  return static_cast<std::size_t>(lineFeed + 1 - row);
}

}  // namespace tsummary
