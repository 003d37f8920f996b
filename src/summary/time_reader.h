#ifndef TSUMMARY_SUMMARY_TIME_READER_H_
#define TSUMMARY_SUMMARY_TIME_READER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tsummary {

/// Reads one time field, fed in as many pieces as it arrives in, into the
/// correctly rounded double of its number: the white space the grammar
/// skips (grammar.h) is skipped, then come an optional sign, decimal digits
/// with at most one '.', and an optional exponent (e or E, an optional sign
/// and at least one digit; without a digit the 'e' is not part of the
/// number). Reading stops
/// at the first byte that cannot continue the number. No digits give 0, or
/// -0 after a '-'; a value too large for a double gives +-infinity, one too
/// small 0 or a subnormal.
///
/// A text of any length is read in bounded memory. Every double, and every
/// point halfway between two neighbouring ones, has at most 768 significant
/// digits, so the first kKeptDigits significant digits and whether any
/// later one is not 0 decide the rounding. Where the point stands and the
/// exponent are counted, saturating far beyond any text a file could hold.
class TimeReader {
 public:
  /// Significant digits kept, with room to spare beyond the 768.
  static constexpr std::size_t kKeptDigits = 800;

  /// Reads the next bytes of the field. Returns how many it took; fewer
  /// than piece.size() means the number ended before the rest, which, like
  /// any later piece, no longer changes it.
  std::size_t feed(std::string_view piece);

  /// The value of the bytes fed so far.
  double value() const;

 private:
  enum class Phase {
    beforeSign,
    integral,
    fraction,
    exponentMark,  // after the 'e', which counts only if a digit follows
    exponentSign,  // after the 'e' and a sign, likewise
    exponentDigits,
    ended,
  };

  void takeDigit(char digit, bool integral);
  // Starts the exponent at `c` if it can, else ends the number.
  bool startExponent(char c);

  Phase phase_ = Phase::beforeSign;
  bool negative_ = false;
  bool anyDigit_ = false;
  bool negativeExponent_ = false;
  // Some significant digit after the kept ones was not 0.
  bool inexact_ = false;
  std::size_t kept_ = 0;
  // The value read is 0.D1D2...Dn (the kept digits, D1 not 0) times 10 to
  // the power pointPlace_ + exponent_ (negated by negativeExponent_).
  std::int64_t pointPlace_ = 0;
  std::int64_t exponent_ = 0;
  char digits_[kKeptDigits];
};

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_TIME_READER_H_
