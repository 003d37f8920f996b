#include "summary/time_reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>

#include "fast_float/fast_float.h"
#include "summary/digit_run.h"
#include "summary/exact_decimal.h"
#include "summary/grammar.h"

namespace tsummary {
namespace {

// Where the point stands and the exponent stop counting here. Bringing a
// saturated count back into a double's range would take a text about this
// many bytes long, and the sum of two of them still fits in 64 bits.
constexpr std::int64_t kSaturation = 100'000'000'000'000'000;

// A value of 0.D1D2... times 10^exponent (D1 not 0) lies in
// [10^(exponent - 1), 10^exponent): from kOverflow on it is above the
// largest double, up to kUnderflow below half the least subnormal.
constexpr std::int64_t kOverflow = 310;
constexpr std::int64_t kUnderflow = -324;

// Decimal digits that always fit in 64 bits: 10^19 < 2^64.
constexpr std::size_t kWordDigits = 19;

}  // namespace

std::size_t TimeReader::feed(std::string_view piece) {
  const char* const begin = piece.data();
  const char* const end = begin + piece.size();
  const char* at = begin;
  // The phases come in order, so a text fed whole runs straight through;
  // each returns when the piece ends within it.
  if (phase_ == Phase::beforeSign) {
    while (at != end && isSkippedWhitespace(*at)) ++at;
    if (at == end) return piece.size();
    phase_ = Phase::integral;
    if (isSign(*at)) negative_ = *at++ == '-';
  }
  if (phase_ == Phase::integral) {
    while (at != end && isDigit(*at)) takeDigit(*at++, true);
    if (at == end) return piece.size();
    if (*at == kDecimalPoint) {
      phase_ = Phase::fraction;
    } else if (!startExponent(*at)) {
      return static_cast<std::size_t>(at - begin);
    }
    ++at;
  }
  if (phase_ == Phase::fraction) {
    while (at != end && isDigit(*at)) takeDigit(*at++, false);
    if (at == end) return piece.size();
    if (!startExponent(*at)) return static_cast<std::size_t>(at - begin);
    ++at;
  }
  if (phase_ == Phase::exponentMark) {
    if (at == end) return piece.size();
    phase_ = Phase::exponentSign;
    if (isSign(*at)) negativeExponent_ = *at++ == '-';
  }
  if (phase_ == Phase::exponentSign) {
    if (at == end) return piece.size();
    // An 'e' without digits leaves exponent_ at 0: it never counted.
    phase_ = isDigit(*at) ? Phase::exponentDigits : Phase::ended;
  }
  if (phase_ == Phase::exponentDigits) {
    while (at != end && isDigit(*at)) {
      exponent_ = std::min(kSaturation, exponent_ * 10 + (*at++ - kFirstDigit));
    }
    if (at == end) return piece.size();
    phase_ = Phase::ended;
  }
  return static_cast<std::size_t>(at - begin);
}

double TimeReader::value() const {
  const double sign = negative_ ? -1.0 : 1.0;
  const double infinity = std::numeric_limits<double>::infinity();
  if (kept_ == 0) return sign * 0.0;
  const std::int64_t exponent =
      pointPlace_ + (negativeExponent_ ? -exponent_ : exponent_);
  if (exponent >= kOverflow) return sign * infinity;
  if (exponent <= kUnderflow) return sign * 0.0;
  const std::size_t wordDigits = std::min(kept_, kWordDigits);
  // Eight digits at a time: one at a time is a chain of dependent
  // multiplications as long as the text, which every row's reading waits on.
  std::uint64_t digits = 0;
  std::size_t i = 0;
  for (; i + 8 <= wordDigits; i += 8) {
    digits = digits * 100'000'000 +
             valueOfDigits(loadWord(digits_ + i) ^
                           (kOnes * static_cast<unsigned char>(kFirstDigit)));
  }
  for (; i < wordDigits; ++i) {
    digits = digits * 10 + static_cast<std::uint64_t>(digits_[i] - kFirstDigit);
  }
  // A short text, as nearly every time is, needs no general conversion.
  const std::int64_t fractionDigits =
      static_cast<std::int64_t>(kept_) - exponent;
  if (kept_ <= kExactDigits && fractionDigits >= 0 &&
      fractionDigits <= std::int64_t{kExactFractionDigits}) {
    return sign *
           exactDecimalValue(digits, static_cast<std::size_t>(fractionDigits));
  }
  // The first 19 digits times a power of ten, as fast_float's conversion of
  // a text rounds them once it has read them. With more digits the value
  // lies between those digits and the next 19-digit number up: where both
  // round alike, so does the value. Only a product too near a halfway point
  // to tell (a negative power of two) needs the text below.
  const std::int64_t power = exponent - static_cast<std::int64_t>(wordDigits);
  using Double = fast_float::binary_format<double>;
  const fast_float::adjusted_mantissa rounded =
      fast_float::compute_float<Double>(power, digits);
  if (rounded.power2 >= 0 &&
      (kept_ == wordDigits ||
       rounded == fast_float::compute_float<Double>(power, digits + 1))) {
    double result = 0.0;
    fast_float::to_float(false, rounded, result);
    return sign * result;
  }
  // The kept digits, then a 1 standing for the later digits that were not
  // 0, lie between the same two neighbouring doubles and halfway points as
  // the whole text does, so a correctly rounded conversion of this short
  // text rounds the same way. fast_float's is one, the same with every C++
  // library; it gives infinity for a value past the largest double and 0
  // for one below half the least subnormal, as no error.
  char text[kKeptDigits + 1 + 8];  // the digits, a 1, "e" and an exponent
  std::memcpy(text, digits_, kept_);
  std::size_t length = kept_;
  if (inexact_) text[length++] = '1';
  text[length++] = 'e';
  const std::to_chars_result exponentText =
      std::to_chars(text + length, std::end(text),
                    exponent - static_cast<std::int64_t>(length - 1));
  double result = 0.0;
  fast_float::from_chars(text, exponentText.ptr, result);
  return sign * result;
}

void TimeReader::takeDigit(char digit, bool integral) {
  anyDigit_ = true;
  if (kept_ == 0 && digit == kFirstDigit) {
    // A zero before the first significant digit matters only as a place.
    if (!integral) pointPlace_ = std::max(-kSaturation, pointPlace_ - 1);
    return;
  }
  if (kept_ < kKeptDigits) {
    digits_[kept_++] = digit;
  } else if (digit != kFirstDigit) {
    inexact_ = true;
  }
  if (integral) pointPlace_ = std::min(kSaturation, pointPlace_ + 1);
}

bool TimeReader::startExponent(char c) {
  phase_ = isExponentMark(c) && anyDigit_ ? Phase::exponentMark
                                                : Phase::ended;
  return phase_ == Phase::exponentMark;
}

}  // namespace tsummary
