/*
 * Checks the exact text of summary lines, down to spaces and CR LF. lineOf joins the pieces that
 * writeFigure hands out, so the line tests do not depend on where a line is split; formatTime is
 * tested on its own.
 */
#include "summary/summary_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tsummary {
namespace {

std::string lineOf(const Figure& figure) {
  std::string line;
  writeFigure(figure, [&line](std::string_view piece) { line.append(piece); });
  return line;
}

// Rounding to six digits comes before the choice of notation: 999999.5 rounds up to 1000000, whose
// exponent of 6 calls for "1e+06", while 999999.4 rounds to 999999 and stays plain.
TEST(FormatTime, WritesSixSignificantDigitsInGeneralNotation) {
  struct Case {
    double time;
    const char* text;
  } cases[] = {
      {1.5, "1.5"},           {1.0, "1"},
      {0.25, "0.25"},         {0.0001, "0.0001"},
      {0.00001, "1e-05"},     {100.25, "100.25"},
      {1234567.0, "1.23457e+06"}, {123456789.0, "1.23457e+08"},
      {999999.5, "1e+06"},    {999999.4, "999999"},
      {1e9, "1e+09"},         {-1e9, "-1e+09"},
      {-0.0, "-0"},           {0.0, "0"},
      {2.5e-7, "2.5e-07"},    {1e100, "1e+100"},
      {1.7976931348623157e308, "1.79769e+308"},
      {4.9406564584124654e-324, "4.94066e-324"},
      {0.1234565, "0.123456"}, {-10, "-10"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatTime(c.time), c.text) << c.text;
  }
}

TEST(WriteFigure, WritesKeywordNameAndValue) {
  // The figures hold pointers to these names, so the names must outlive the cases. The 301-byte
  // name is far longer than the buffers used for numbers, which shows that names do not pass
  // through them.
  const std::string a = " A", empty, longName = " " + std::string(300, 'n');
  struct Case {
    Figure figure;
    std::string line;
  } cases[] = {
      {{"TotalTime", nullptr, 1.5}, "#TotalTime 1.5\r\n"},
      {{"TotalTime", nullptr, -1e9}, "#TotalTime -1e+09\r\n"},
      // A whole number that is a time is written as a time.
      {{"MaximumTimeDifference", nullptr, 0.0}, "#MaximumTimeDifference 0\r\n"},
      {{"MaximumOfAllReactants", nullptr, std::int32_t{2147483647}},
       "#MaximumOfAllReactants 2147483647\r\n"},
      {{"Least", nullptr, std::int32_t{-2147483647 - 1}}, "#Least -2147483648\r\n"},
      // A name begins with its own space; an empty one leaves two.
      {{"MaximumValueOf", &a, std::int32_t{12}}, "#MaximumValueOf  A 12\r\n"},
      {{"MaximumValueOf", &empty, std::int32_t{0}}, "#MaximumValueOf  0\r\n"},
      {{"MaximumValueOf", &longName, std::int32_t{7}},
       "#MaximumValueOf " + longName + " 7\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lineOf(c.figure), c.line);
  }
}

}  // namespace
}  // namespace tsummary
