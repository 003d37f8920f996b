#include "summary/plain_rows.h"

#include "summary/byte_mask.h"
#include "summary/byte_word.h"
#include "summary/digit_run.h"
#include "summary/exact_decimal.h"
#include "summary/grammar.h"
#include "summary/plain_row_paths.h"
#include "summary/plain_row_scan.h"

namespace tsummary {

// Splits the field into a digit run on each side of the point and joins them as one whole number:
// "12.50" gives 12 and 50, then 12 * 100 + 50 = 1250 with two decimals. "5." and ".5" are both
// accepted. On false, `time` is left as it was.
bool readPlainTime(const char* at, std::size_t length, double& time) {
  constexpr std::size_t kLongest = 16;  // 15 digits and a point
  if (length == 0 || length > kLongest) return false;
  DigitRun integral = digitRunAt(at);
  auto integralLength = static_cast<std::size_t>(integral.length);
  if (integralLength == length) {
    time = exactDecimalValue(integral.value, 0);
    return true;
  }
  // A ninth digit before the point ends up here too, since a run stops at eight.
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

namespace {

// Word tricks only, so that the result is the same whatever the processor
// and its byte order.
struct PortableLanes {
  static constexpr std::size_t kGroup = 2;
  static std::uint64_t mask(const char* bytes, char c) {
    return byteMaskPortable(bytes, c);
  }
  static std::uint64_t word(const char* bytes) { return loadWord(bytes); }
  static bool convert(const std::uint64_t* words, std::size_t count,
                      std::int32_t* values) {
    std::uint32_t first;
    std::uint32_t second;
    if (!valuesOfDigitPair(words[0], words[1], first, second)) {
      return false;
    }
    values[0] = static_cast<std::int32_t>(first);
    // An odd number of values leaves one word in the last group. The other word is zero, which
    // reads as the value 0, and storing it would write past the end of the span.
    if (count > 1) values[1] = static_cast<std::int32_t>(second);
    return true;
  }
};

}  // namespace

std::size_t readPlainRowsPortable(std::string_view bytes,
                                  std::span<std::int32_t> values,
                                  PlainRowSink& sink) {
  return plain_row_scan::readRows<PortableLanes>(bytes, values, sink);
}

std::size_t readPlainRow(const PlainRowPath& path, const char* row,
                         const char* end, double& time,
                         std::span<std::int32_t> values) {
  // Stops after the first row, keeping its time; the values are read into
  // `values` itself.
  auto first = [&time](double rowTime, auto) {
    time = rowTime;
    return false;
  };
  PlainRowCallback<decltype(first)> sink(first);
  return path.readRows(
      std::string_view(row, static_cast<std::size_t>(end - row)), values, sink);
}

}  // namespace tsummary
