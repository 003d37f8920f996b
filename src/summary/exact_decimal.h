#ifndef TSUMMARY_SUMMARY_EXACT_DECIMAL_H_
#define TSUMMARY_SUMMARY_EXACT_DECIMAL_H_

// Nearly every time in a file is a short decimal fraction, and that needs no
// general conversion: its digits and its power of ten are both exact
// doubles, so one division rounds their quotient correctly.

#include <cstddef>
#include <cstdint>

namespace tsummary {

/// Decimal digits that always make an exact double: 10^15 < 2^53.
inline constexpr std::size_t kExactDigits = 15;

/// The most fraction digits whose power of ten is an exact double.
inline constexpr std::size_t kExactFractionDigits = 22;

/// digits / 10^fractionDigits, correctly rounded when digits has at most
/// kExactDigits digits and fractionDigits <= kExactFractionDigits.
inline double exactDecimalValue(std::uint64_t digits,
                                std::size_t fractionDigits) {
  static constexpr double kPowersOfTen[kExactFractionDigits + 1] = {
      1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  return static_cast<double>(digits) / kPowersOfTen[fractionDigits];
}

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_EXACT_DECIMAL_H_
