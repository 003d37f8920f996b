/*
 * Checks whole-row reading of the time and of the value fields, mostly through tables that pair a
 * row with its expected result. The time cases go from where a number stops to signed zeros,
 * underflow, exact rounding and overflow. The value cases cover which fields count, wrap-around
 * and a full or empty destination.
 */
#include "summary/fields.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace tsummary {
namespace {

using namespace std::string_view_literals;

std::vector<std::int32_t> allValuesOf(std::string_view row) {
  std::array<std::int32_t, 16> values{};
  // Only the stored values are copied, so a row with more than 16 would look cut off here.
  return {values.begin(), values.begin() + valuesOf(row, values)};
}

TEST(TimeOf, ReadsTheLongestNumberAtTheStartOfTheFirstField) {
  struct Case {
    std::string_view row;
    double time;
  } cases[] = {
      {"0.5 17 3 0 12", 0.5},
      {"12.5abc x 1", 12.5},
      {"1.2.3 x 1", 1.2},
      {"0x10 x 1", 0.0},
      {"1e3 x", 1000.0},
      {"1E+2", 100.0},
      {"2.5e-3", 0.0025},
      {"1e", 1.0},
      {"1e+", 1.0},
      {"1e-x", 1.0},
      {"5.", 5.0},
      {".25", 0.25},
      {"+7", 7.0},
      {"-7.5", -7.5},
      {"\t1.0\t5 3 4", 1.0},
      {"\v\f3", 3.0},
      {" 7 8", 0.0},
      {"", 0.0},
      {"abc", 0.0},
      {"#5", 0.0},
      {"INF x 1", 0.0},
      {"NAN", 0.0},
      {"0.1", 0.1},
      {"1e-310", 1e-310},
      {"1e-400", 0.0},
      {"1.7976931348623157e308", 1.7976931348623157e308},
  };
  // Exact comparison is meant, as the result must be the nearest double. In " 7 8" the leading
  // space ends an empty time field, hence 0; a tab or "\v" is skipped instead.
  for (const Case& c : cases) {
    EXPECT_EQ(timeOf(c.row), c.time) << c.row;
  }
}

TEST(TimeOf, GivesNegativeZeroForASignWithoutDigits) {
  for (std::string_view row : {"-"sv, "- x 1"sv, "-INF"sv, "-.e5"sv, "-0"sv}) {
    double time = timeOf(row);
    // -0.0 == 0.0 holds, so this passes for either zero and only the sign bit below tells them
    // apart.
    EXPECT_EQ(time, 0.0) << row;
    EXPECT_TRUE(std::signbit(time)) << row;
  }
  EXPECT_FALSE(std::signbit(timeOf("+")));
}

TEST(TimeOf, TurnsAnUnderflowIntoZero) {
  // The digits alone do not decide: this is 1e-401 times 1e5, or 1e-396, and the next is 1e400
  // times 1e-800, or 1e-400.
  EXPECT_EQ(timeOf("0." + std::string(400, '0') + "1e5"), 0.0);
  EXPECT_EQ(timeOf("1" + std::string(400, '0') + "e-800"), 0.0);
  // Half the smallest subnormal lies between these two inputs, so the last digit decides between 0
  // and 4.94e-324.
  EXPECT_EQ(timeOf("2.4703282292062327e-324"), 0.0);
  EXPECT_EQ(timeOf("2.4703282292062328e-324"), 4.9406564584124654e-324);
  EXPECT_TRUE(std::signbit(timeOf("-1e-400")));
}

TEST(TimeOf, IsCorrectlyRounded) {
  // Halfway between two doubles: the exact tie rounds to the even one.
  EXPECT_EQ(timeOf("9007199254740993"), 9007199254740992.0);
  // Just below the smallest normal double, 2.2250738585072014e-308, so it rounds to the largest
  // subnormal.
  EXPECT_EQ(timeOf("2.2250738585072011e-308"), 2.225073858507201e-308);
}

TEST(TimeOf, ReportsOverflowAsInfinity) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(timeOf("1e309"), inf);
  EXPECT_EQ(timeOf("-1.8e308 x 1"), -inf);
  EXPECT_EQ(timeOf(std::string(400, '9')), inf);
  // The exponent itself does not fit in 64 bits, and must still end as infinity rather than wrap.
  EXPECT_EQ(timeOf("0.001e99999999999999999999"), inf);
}

TEST(ValuesOf, ReadsTheFieldsAfterTheSecond) {
  struct Case {
    std::string_view row;
    std::vector<std::int32_t> values;
  } cases[] = {
      {"0.5 17 3 0 12", {3, 0, 12}},
      {"0 x 1 22 333 4444 55555 666666 7777777 88888888 999999999 0 ",
       {1, 22, 333, 4444, 55555, 666666, 7777777, 88888888, 999999999, 0}},
      {"0 x 1234567x 7654321  00000001234 -1234567 +7654321 12345678901",
       {1234567, 7654321, 1234, -1234567, 7654321, -539222987}},
      {"2.25   4  8   ", {8}},
      {"1 x -7 +5 0012 12abc abc", {-7, 5, 12, 12, 0}},
      {"1 x 12.9 1e3", {12, 1}},
      {"1 x 2147483647 2147483648 4294967297", {2147483647, INT32_MIN, 1}},
      {"1 x -2147483648 -2147483649", {INT32_MIN, INT32_MAX}},
      {"1 x \t5 -", {5, 0}},
      {"1.0\t5 3 4", {4}},
      {" 5 6 7", {6, 7}},
      {" 7 8", {8}},
      {"1 x \0" "5 6"sv, {0, 6}},
  };
  // 12345678901 less 3 * 2^32 is -539222987. In "1.0\t5 3 4" the tab does not separate, so 3 is
  // the second field and only 4 a value. The NUL literal is split so that "\0" does not take in
  // the 5 as an octal escape.
  for (const Case& c : cases) {
    EXPECT_EQ(allValuesOf(c.row), c.values) << c.row;
  }
}

TEST(ValuesOf, GivesNothingForARowWithoutValueRegion) {
  for (std::string_view row : {""sv, "   "sv, "5"sv, "5 "sv, "5 x"sv,
                               "5 x   "sv, " 5"sv, " 5 "sv}) {
    EXPECT_TRUE(allValuesOf(row).empty()) << '"' << row << '"';
  }
}

TEST(ValuesOf, StopsAtTheSpaceGiven) {
  std::array<std::int32_t, 2> values{};
  EXPECT_EQ(valuesOf("0 x 1 2 3 4", values), 2u);
  EXPECT_EQ(values, (std::array<std::int32_t, 2>{1, 2}));
  // An empty span is valid and stores nothing.
  EXPECT_EQ(valuesOf("0 x 1 2 3 4", std::span<std::int32_t>()), 0u);
}

}  // namespace
}  // namespace tsummary
