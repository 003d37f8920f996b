/*
 * Pins down the grammar's byte classes, blank rows, separator searches and wrapping value digits
 * by calling its predicates and helpers directly. No reader is involved, so a failure here points
 * at the grammar itself.
 */
#include "summary/grammar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tsummary {
namespace {

using namespace std::string_view_literals;

// The members of each byte class, byte by byte over all 256 values: what
// the readers, the plain-row reading and the prompt split at.
TEST(Grammar, ByteClassesHoldExactlyTheirBytes) {
  // Spelled out again instead of taken from the grammar's constants, so that changing a class
  // there fails here.
  constexpr std::string_view kSeparatorBytes = " ";
  constexpr std::string_view kWhitespaceBytes = " \t\n\v\f\r";
  constexpr std::string_view kSkippedBytes = "\t\n\v\f\r";
  constexpr std::string_view kDigitBytes = "0123456789";
  auto holds = [](std::string_view bytes, char c) {
    return bytes.find(c) != std::string_view::npos;
  };
  // An int counter, because a char could never reach 256 and the loop would not end.
  for (int value = 0; value < 256; ++value) {
    const char c = static_cast<char>(value);
    EXPECT_EQ(isSeparator(c), holds(kSeparatorBytes, c)) << value;
    EXPECT_EQ(isWhitespace(c), holds(kWhitespaceBytes, c)) << value;
    EXPECT_EQ(isSkippedWhitespace(c), holds(kSkippedBytes, c)) << value;
    EXPECT_EQ(isDigit(c), holds(kDigitBytes, c)) << value;
  }
}

TEST(Grammar, ARowOfSeparatorsOnlyIsBlank) {
  struct Case {
    std::string_view row;
    // Only separators make a row blank: a tab, a NUL or a carriage return counts as data. The NUL
    // needs the sv suffix, or the literal would convert to an empty view.
    bool blank;
  } cases[] = {
      {"", true},     {"   ", true},   {"\t", false},
      {" 0", false},  {"\0"sv, false}, {"  \r", false},
      {"0  ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isBlank(c.row), c.blank) << '"' << c.row << '"';
  }
}

TEST(Grammar, FindsTheFirstAndLastSeparator) {
  EXPECT_EQ(findSeparator("12.5\tx 3 4"), 6u);
  EXPECT_EQ(findSeparator("12.5\tx"), std::string_view::npos);
  EXPECT_EQ(findLastSeparator("#ReactantName a b\tc"), 15u);
  EXPECT_EQ(findLastSeparator("#Reactant\tName"), std::string_view::npos);
  // Spaces stand at 0, 1, 3 and 6; the tab at 4 must not stop the search that starts there.
  const std::string_view row = "  7 \t8 ";
  const char* const end = row.data() + row.size();
  EXPECT_EQ(skipSeparators(row.data(), end) - row.data(), 2);
  EXPECT_EQ(findSeparator(row.data() + 2, end) - row.data(), 3);
  EXPECT_EQ(findSeparator(row.data() + 4, end) - row.data(), 6);
  EXPECT_EQ(skipSeparators(row.data() + 6, end), end);
}

// A value field's digits wrap around modulo 2^32 into a signed value.
TEST(Grammar, ValueDigitsWrapAround) {
  struct Case {
    std::string_view digits;
    bool negative;
    std::int32_t value;
  } cases[] = {
      {"0", false, 0},
      {"2147483647", false, 2147483647},
      {"2147483648", false, INT32_MIN},
      {"2147483649", true, INT32_MAX},
      {"4294967297", false, 1},
      {"12345678901", false, -539222987},
      {"7", true, -7},
  };
  for (const Case& c : cases) {
    std::uint32_t magnitude = 0;
    // Each step wraps by itself: 429496729 * 10 + 7 is 2^32 + 1, which leaves 1. The sign is
    // applied only afterwards.
    for (char digit : c.digits) magnitude = withDigit(magnitude, digit);
    EXPECT_EQ(wrappedValue(c.negative, magnitude), c.value) << c.digits;
  }
}

}  // namespace
}  // namespace tsummary
