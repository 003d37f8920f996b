#include "summary/fields.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <system_error>

#include "summary/digit_run.h"

namespace tsummary {
namespace {

constexpr char kSpace = ' ';

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The whitespace that number conversion skips. The space never reaches it,
// since a space ends the field.
bool isSkippedWhitespace(char c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::size_t skipDigits(std::string_view text, std::size_t at) {
  while (at < text.size() && isDigit(text[at])) ++at;
  return at;
}

std::string_view dropLeadingSpaces(std::string_view text) {
  std::size_t at = text.find_first_not_of(kSpace);
  return at == std::string_view::npos ? std::string_view() : text.substr(at);
}

// Reads one value field from `at`, which ends on the space after it (or
// the end). Unsigned arithmetic gives the wrap-around modulo 2^32 without
// undefined behaviour.
std::int32_t readValueField(const char*& at, const char* end) {
  while (at != end && isSkippedWhitespace(*at)) ++at;
  bool negative = false;
  if (at != end && (*at == '+' || *at == '-')) {
    negative = *at == '-';
    ++at;
  }
  std::uint32_t magnitude = 0;
  if (end - at >= 8) {
    DigitRun run = digitRunAt(at);
    magnitude = run.value;
    at += run.length;
  }
  // Digits beyond the first eight, or near the end of the row.
  while (at != end && isDigit(*at)) {
    magnitude = magnitude * 10u + static_cast<std::uint32_t>(*at - '0');
    ++at;
  }
  at = std::find(at, end, kSpace);
  return static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
}

// Tells an overflow from an underflow when the exact conversion reports a
// value out of range: the sign of the decimal exponent of the first nonzero
// digit decides, and both only occur hundreds of powers of ten away from 0.
bool isOverflow(std::string_view mantissa, std::string_view exponentDigits,
                bool negativeExponent) {
  constexpr long kSaturation = 1'000'000;
  long exponent = 0;
  for (char c : exponentDigits) {
    exponent = std::min(kSaturation, exponent * 10 + (c - '0'));
  }
  if (negativeExponent) exponent = -exponent;
  std::size_t point = mantissa.find('.');
  std::string_view integral = mantissa.substr(0, point);
  std::size_t firstNonzero = integral.find_first_not_of('0');
  if (firstNonzero != std::string_view::npos) {
    return exponent + static_cast<long>(integral.size() - firstNonzero) > 0;
  }
  std::string_view fraction =
      point == std::string_view::npos ? std::string_view()
                                      : mantissa.substr(point + 1);
  long leadingZeros = static_cast<long>(
      std::min(fraction.find_first_not_of('0'), fraction.size()));
  return exponent - leadingZeros > 0;
}

// The common short times ("12.375") without the general conversion, when
// exactDecimalValue can give them.
std::optional<double> exactDecimal(std::string_view mantissa) {
  constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 53;
  if (mantissa.size() > 16) return std::nullopt;  // at most 15 digits, a point
  std::uint64_t digits = 0;
  std::size_t fractionDigits = 0;
  bool inFraction = false;
  for (char c : mantissa) {
    if (c == '.') {
      inFraction = true;
      continue;
    }
    digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
    fractionDigits += inFraction;
  }
  if (digits >= kExactLimit) return std::nullopt;
  return exactDecimalValue(digits, fractionDigits);
}

}  // namespace

bool isDeclaration(std::string_view line) {
  return line.find("ReactantName") != std::string_view::npos;
}

std::string_view reactantNameOf(std::string_view line) {
  std::size_t lastSpace = line.rfind(kSpace);
  return lastSpace == std::string_view::npos ? std::string_view()
                                             : line.substr(lastSpace);
}

double timeOf(std::string_view row) {
  std::string_view text = row.substr(0, row.find(kSpace));
  std::size_t at = 0;
  while (at < text.size() && isSkippedWhitespace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  const std::size_t mantissaStart = at;
  at = skipDigits(text, at);
  std::size_t digits = at - mantissaStart;
  if (at < text.size() && text[at] == '.') {
    std::size_t fractionStart = at + 1;
    at = skipDigits(text, fractionStart);
    digits += at - fractionStart;
  }
  const double zero = negative ? -0.0 : 0.0;
  if (digits == 0) return zero;
  const std::size_t mantissaEnd = at;
  // An exponent counts only when at least one digit follows "e" and its sign.
  std::size_t exponentDigitsStart = mantissaEnd;
  std::size_t end = mantissaEnd;
  bool negativeExponent = false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    std::size_t sign = at + 1;
    std::size_t first = sign;
    if (first < text.size() && (text[first] == '+' || text[first] == '-')) {
      ++first;
    }
    std::size_t last = skipDigits(text, first);
    if (last > first) {
      negativeExponent = text[sign] == '-';
      exponentDigitsStart = first;
      end = last;
    }
  }
  if (end == mantissaEnd) {
    if (std::optional<double> exact = exactDecimal(text.substr(
            mantissaStart, mantissaEnd - mantissaStart))) {
      return negative ? -*exact : *exact;
    }
  }
  double value = 0.0;
  const char* begin = text.data() + mantissaStart;
  std::from_chars_result result =
      std::from_chars(begin, text.data() + end, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    std::string_view mantissa = text.substr(mantissaStart, mantissaEnd - mantissaStart);
    std::string_view exponentDigits =
        text.substr(exponentDigitsStart, end - exponentDigitsStart);
    if (!isOverflow(mantissa, exponentDigits, negativeExponent)) return zero;
    value = std::numeric_limits<double>::infinity();
  }
  return negative ? -value : value;
}

std::size_t valuesOf(std::string_view row, std::span<std::int32_t> values) {
  std::size_t firstSpace = row.find(kSpace);
  if (firstSpace == std::string_view::npos) return 0;
  // The rest now starts at the second field, which is skipped unread.
  std::string_view rest = dropLeadingSpaces(row.substr(firstSpace));
  std::size_t afterSecond = rest.find(kSpace);
  if (afterSecond == std::string_view::npos) return 0;
  rest = dropLeadingSpaces(rest.substr(afterSecond));

  std::size_t count = 0;
  const char* at = rest.data();
  const char* const end = at + rest.size();
  // Each turn starts on the first byte of a field.
  while (at != end && count < values.size()) {
    // Most fields are a few digits and one space: read at a glance.
    DigitRun run = end - at >= 8 ? digitRunAt(at) : DigitRun{};
    if (run.length > 0 && run.length < 8 && at[run.length] == kSpace) {
      values[count++] = static_cast<std::int32_t>(run.value);
      at += run.length + 1;
    } else {
      values[count++] = readValueField(at, end);
    }
    while (at != end && *at == kSpace) ++at;
  }
  return count;
}

bool isBlank(std::string_view row) {
  return row.find_first_not_of(kSpace) == std::string_view::npos;
}

}  // namespace tsummary
