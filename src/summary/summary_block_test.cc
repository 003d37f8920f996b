#include "summary/summary_block.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tsummary {
namespace {

std::string summaryBlockOf(const SummaryState& state) {
  std::string block;
  writeSummaryBlock(state, [&block](std::string_view piece) { block.append(piece); });
  return block;
}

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

TEST(SummaryBlockOf, WritesStartValuesForAFileWithoutData) {
  EXPECT_EQ(summaryBlockOf(SummaryState{}),
            "#TotalTime -1e+09\r\n"
            "#MinimumTimeDifference 1e+09\r\n"
            "#MaximumTimeDifference 0\r\n"
            "#MaximumOfAllReactants 0\r\n");
}

TEST(SummaryBlockOf, ListsEachReactantAndTheLargestMaximum) {
  SummaryState state;
  state.reactantNames = {" A", " B", "", " C"};
  state.maximumValues = {12, 7, 2147483647, 0};
  state.lastTime = 1.5;
  state.minimumTimeDifference = -10;
  state.maximumTimeDifference = 1;
  EXPECT_EQ(summaryBlockOf(state),
            "#TotalTime 1.5\r\n"
            "#MinimumTimeDifference -10\r\n"
            "#MaximumTimeDifference 1\r\n"
            "#MaximumValueOf  A 12\r\n"
            "#MaximumValueOf  B 7\r\n"
            "#MaximumValueOf  2147483647\r\n"
            "#MaximumValueOf  C 0\r\n"
            "#MaximumOfAllReactants 2147483647\r\n");
}

}  // namespace
}  // namespace tsummary
