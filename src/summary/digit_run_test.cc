#include "summary/digit_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace tsummary {
namespace {

// The digit values of up to eight decimal digits as valueOfDigits takes
// them: zeros in front, the first digit in the lowest byte used.
std::uint64_t digitWord(const std::string& digits) {
  std::uint64_t word = 0;
  const std::size_t front = 8 - digits.size();
  for (std::size_t i = 0; i < digits.size(); ++i) {
    word |= std::uint64_t(digits[i] - '0') << (8 * (front + i));
  }
  return word;
}

TEST(DigitRun, ConvertsEveryLengthAndDigit) {
  std::mt19937 random(11);
  for (int round = 0; round < 20000; ++round) {
    std::string first, second;
    for (std::string* digits : {&first, &second}) {
      std::size_t length = 1 + random() % 8;
      for (std::size_t i = 0; i < length; ++i) {
        digits->push_back(static_cast<char>('0' + random() % 10));
      }
    }
    const auto expectedFirst = static_cast<std::uint32_t>(std::stoul(first));
    const auto expectedSecond = static_cast<std::uint32_t>(std::stoul(second));
    std::string padded = first + std::string(8, ' ');
    DigitRun run = digitRunAt(padded.data());
    ASSERT_EQ(run.length, static_cast<int>(first.size())) << first;
    ASSERT_EQ(run.value, expectedFirst) << first;

    std::uint32_t a = 0, b = 0;
    ASSERT_TRUE(valuesOfDigitPair(digitWord(first), digitWord(second), a, b));
    ASSERT_EQ(a, expectedFirst) << first;
    ASSERT_EQ(b, expectedSecond) << second;
  }
}

// Any byte above 9, in either word and at any place, is refused.
TEST(DigitRun, RefusesAPairWithANonDigit) {
  const std::uint64_t digits = digitWord("12345678");
  for (int place = 0; place < 8; ++place) {
    for (int value : {10, 0x10, 0x30, 0x7f, 0x80, 0xf9, 0xff}) {
      std::uint64_t spoilt = (digits & ~(std::uint64_t{0xff} << (8 * place))) |
                             (std::uint64_t(value) << (8 * place));
      std::uint32_t a, b;
      EXPECT_FALSE(valuesOfDigitPair(spoilt, digits, a, b)) << place << value;
      EXPECT_FALSE(valuesOfDigitPair(digits, spoilt, a, b)) << place << value;
    }
  }
}

}  // namespace
}  // namespace tsummary
