#ifndef TSUMMARY_SUMMARY_GRAMMAR_H_
#define TSUMMARY_SUMMARY_GRAMMAR_H_

// The grammar of a time-series file, in one place: its byte classes, how its
// bytes form lines and how a data row forms fields. The readers, the
// plain-row reading, the write-back and the prompt take these bytes and
// predicates from here, so that a change to the grammar is made here and
// followed everywhere. Every class is a set of fixed bytes, never a locale's
// idea of a digit or of white space. A line never holds its line end and is
// plain bytes: a NUL or a byte above 0x7F is an ordinary byte.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tsummary {

// ---- Byte classes ----

/// The bytes that separate the fields of a data row, and a declared name
/// from what comes before it on a comment line.
inline constexpr std::string_view kSeparators = " ";

/// White space: what separates words typed at the prompt.
inline constexpr std::string_view kWhitespace = " \t\n\v\f\r";

/// The white space skipped before a number. A separator among them would
/// never be: it ends the field before any number.
inline constexpr std::string_view kSkippedWhitespace = "\t\n\v\f\r";

/// The decimal digits, consecutive from kFirstDigit.
inline constexpr char kFirstDigit = '0';
inline constexpr int kDigitCount = 10;

/// The first byte of a comment line.
inline constexpr char kCommentMarker = '#';

/// The byte that parts a time's integral digits from its fraction.
inline constexpr char kDecimalPoint = '.';

constexpr bool isOneOf(std::string_view bytes, char c) {
  for (char b : bytes) {
    if (b == c) return true;
  }
  return false;
}

constexpr bool isSeparator(char c) { return isOneOf(kSeparators, c); }
constexpr bool isWhitespace(char c) { return isOneOf(kWhitespace, c); }
constexpr bool isSkippedWhitespace(char c) {
  return isOneOf(kSkippedWhitespace, c);
}
constexpr bool isDigit(char c) {
  return c >= kFirstDigit && c < kFirstDigit + kDigitCount;
}
constexpr bool isSign(char c) { return c == '+' || c == '-'; }
/// The 'e' of a time's exponent.
constexpr bool isExponentMark(char c) { return c == 'e' || c == 'E'; }

// ---- Lines ----
//
// A line feed ends a line. Every carriage return is dropped wherever it
// stands. A last line without a line feed still counts, unless nothing but
// carriage returns is left of it. A Ctrl-Z that is the file's very last
// byte is not part of it. Every line is written back ending in kLineEnd.

inline constexpr char kLineFeed = '\n';
inline constexpr char kCarriageReturn = '\r';
inline constexpr char kEndOfFileMark = '\x1a';
inline constexpr std::string_view kLineEnd = "\r\n";

// ---- Fields of a data row ----
//
// The time is the row's bytes up to its first separator (all of it without
// one). After that separator and any more, the second field runs up to the
// next separator and is never interpreted. After the separators that follow
// it, every run of bytes other than a separator is a value field: white
// space other than a separator skipped, an optional sign and decimal
// digits, read as a signed 32-bit integer whose digits wrap around modulo
// 2^32. A row without a separator after its second field has no values.
// A row of separators only, or an empty one, is blank: it carries no data.

/// The magnitude of a value field with one more digit; unsigned arithmetic
/// wraps around without undefined behaviour.
constexpr std::uint32_t withDigit(std::uint32_t magnitude, char digit) {
  return magnitude * 10u + static_cast<std::uint32_t>(digit - kFirstDigit);
}

/// The value of a field of `magnitude`, negated after a '-'.
constexpr std::int32_t wrappedValue(bool negative, std::uint32_t magnitude) {
  return static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
}

/// The first separator in [at, end), or end. Fields are short: a plain loop
/// beats the library's unrolled search.
inline const char* findSeparator(const char* at, const char* end) {
  while (at != end && !isSeparator(*at)) ++at;
  return at;
}

/// The first byte in [at, end) that is not a separator, or end.
inline const char* skipSeparators(const char* at, const char* end) {
  while (at != end && isSeparator(*at)) ++at;
  return at;
}

/// The place of the first separator in `bytes`, or npos.
inline std::size_t findSeparator(std::string_view bytes) {
  if constexpr (kSeparators.size() == 1) return bytes.find(kSeparators[0]);
  return bytes.find_first_of(kSeparators);
}

/// The place of the last separator in `bytes`, or npos.
inline std::size_t findLastSeparator(std::string_view bytes) {
  if constexpr (kSeparators.size() == 1) return bytes.rfind(kSeparators[0]);
  return bytes.find_last_of(kSeparators);
}

/// True for an empty row or one of separators only.
inline bool isBlank(std::string_view row) {
  const char* const end = row.data() + row.size();
  return skipSeparators(row.data(), end) == end;
}

// What the readers and the plain-row reading take for granted.
static_assert(!kSeparators.empty());
static_assert([] {
  for (char c : kSeparators) {
    if (!isWhitespace(c) || c == kLineFeed || c == kCarriageReturn) return false;
  }
  return true;
}(), "a separator is white space within a line");
static_assert([] {
  for (char c : kSkippedWhitespace) {
    if (!isWhitespace(c)) return false;
  }
  return true;
}(), "skipped white space is white space");
static_assert(!isWhitespace(kCommentMarker) && !isDigit(kCommentMarker));

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_GRAMMAR_H_
