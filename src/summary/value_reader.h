#ifndef TSUMMARY_SUMMARY_VALUE_READER_H_
#define TSUMMARY_SUMMARY_VALUE_READER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "summary/grammar.h"

namespace tsummary {

/// Reads one value field as the grammar states it (grammar.h), fed in as
/// many pieces as it arrives in: skipped white space, then an optional sign
/// and decimal digits up to the first byte that is not a digit; no digits
/// give 0. The digits wrap around ("2147483648" gives -2147483648), so a
/// field of any length needs no more than this object.
class ValueReader {
 public:
  /// Reads the next bytes of the field. Returns how many it took; fewer
  /// than piece.size() means the number ended before the rest, which, like
  /// any later piece, no longer changes it.
  std::size_t feed(std::string_view piece) {
    const char* const begin = piece.data();
    const char* const end = begin + piece.size();
    const char* at = begin;
    if (phase_ == Phase::beforeSign) {
      while (at != end && isSkippedWhitespace(*at)) ++at;
      if (at == end) return piece.size();
      phase_ = Phase::digits;
      if (isSign(*at)) {
        negative_ = *at == '-';
        ++at;
      }
    }
    if (phase_ == Phase::digits) {
      // A local copy stays in a register: a store to a member could change
      // the bytes read, as far as the compiler knows.
      std::uint32_t magnitude = magnitude_;
      while (at != end && isDigit(*at)) magnitude = withDigit(magnitude, *at++);
      magnitude_ = magnitude;
      if (at != end) phase_ = Phase::ended;
    }
    return static_cast<std::size_t>(at - begin);
  }

  /// The value of the bytes fed so far.
  std::int32_t value() const {
    return wrappedValue(negative_, magnitude_);
  }

 private:
  enum class Phase { beforeSign, digits, ended };

  Phase phase_ = Phase::beforeSign;
  bool negative_ = false;
  std::uint32_t magnitude_ = 0;
};

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_VALUE_READER_H_
