#ifndef TSUMMARY_SUMMARY_DIGIT_RUN_H_
#define TSUMMARY_SUMMARY_DIGIT_RUN_H_

// Decimal digits read eight bytes at a time, shared by the field reading and
// the plain-row reading so that both give the same numbers.

#include <bit>
#include <cstdint>

#include "summary/byte_word.h"
#include "summary/grammar.h"

namespace tsummary {

/// The run of decimal digits at the start of eight bytes, and its value.
struct DigitRun {
  int length = 0;
  std::uint32_t value = 0;
};

/// The top bit of each byte of `word` whose value is above 9, and no other
/// bit: with digits xor the first digit, the bytes that were not digits.
inline std::uint64_t bytesAboveNine(std::uint64_t word) {
  static_assert(kDigitCount == 10 && (kFirstDigit & 0x0F) == 0,
                "xor with the first digit gives a digit's value");
  // The addition sets a byte's top bit from 10 up and cannot carry into the
  // next byte; the or catches the bytes whose own top bit was set.
  return (((word & (kOnes * 0x7F)) + kOnes * (0x80 - kDigitCount)) | word) &
         (kOnes * 0x80);
}

/// The number whose decimal digits are the eight bytes of `digitValues`
/// (each 0 to 9), the lowest byte being the most significant digit: three
/// multiplications combine them pairwise.
inline std::uint32_t valueOfDigits(std::uint64_t digitValues) {
  std::uint64_t value = digitValues * 10 + (digitValues >> 8);
  value = (((value & 0x000000FF000000FF) * (100 + (1000000ull << 32))) +
           (((value >> 16) & 0x000000FF000000FF) * (1 + (10000ull << 32)))) >>
          32;
  return static_cast<std::uint32_t>(value);
}

/// Reads the eight bytes at `at` at once: a mask finds where the digit run
/// ends and three multiplications combine up to eight digits.
inline DigitRun digitRunAt(const char* at) {
  std::uint64_t digitValues =
      loadWord(at) ^ (kOnes * static_cast<unsigned char>(kFirstDigit));
  std::uint64_t nonDigits = bytesAboveNine(digitValues);
  int length = nonDigits == 0 ? 8 : std::countr_zero(nonDigits) / 8;
  if (length == 0) return {};
  // The first byte read is the most significant digit; shifting the run to
  // the top of the word puts zeros in front of it.
  return {length, valueOfDigits(digitValues << (8 * (8 - length)))};
}

/// valueOfDigits of two words, if all their bytes are at most 9.
inline bool valuesOfDigitPair(std::uint64_t first, std::uint64_t second,
                              std::uint32_t& firstValue, std::uint32_t& secondValue) {
  if ((bytesAboveNine(first) | bytesAboveNine(second)) != 0) return false;
  firstValue = valueOfDigits(first);
  secondValue = valueOfDigits(second);
  return true;
}

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_DIGIT_RUN_H_
