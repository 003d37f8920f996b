#include "summary/summary_state.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "summary/fields.h"
#include "summary/summary_block.h"

namespace tsummary {

// For the messages of failed comparisons.
void PrintTo(const SummaryState& state, std::ostream* out) {
  *out << "{lastTime " << state.lastTime << ", minimumTimeDifference "
       << state.minimumTimeDifference << ", maximumTimeDifference "
       << state.maximumTimeDifference << ", maximumValues";
  for (std::int32_t maximum : state.maximumValues) *out << ' ' << maximum;
  *out << '}';
}

namespace {

using Lines = std::vector<std::string_view>;

const std::vector<std::string> kNames = {" A", " B"};

// Enters lines [begin, end) of a data region into a part, each as the
// reading pass takes it: the region's first line as the first row, a blank
// line as blank, any other as a row.
SummaryPart partOf(const Lines& region, std::size_t begin, std::size_t end) {
  SummaryPart part(kNames.size());
  std::vector<std::int32_t> values(kNames.size());
  for (std::size_t i = begin; i < end; ++i) {
    std::string_view line = region[i];
    if (i == 0) {
      part.enterFirstRow(timeOf(line));
    } else if (isBlank(line)) {
      part.enterBlank();
    } else {
      part.enterRow(timeOf(line), std::span(values.data(), valuesOf(line, values)));
    }
  }
  return part;
}

SummaryPart partOf(const Lines& region) { return partOf(region, 0, region.size()); }

// 0 without a failure. The comment block is taken to have 3 lines.
std::uint64_t failureLine(const SummaryPart& part) {
  std::optional<PassFailure> failure = part.failure(3);
  if (!failure) return 0;
  EXPECT_EQ(stepName(failure->step), stepName(FailedStep::timeOutOfRange));
  return failure->lineNumber;
}

std::string describe(const Lines& region) {
  std::ostringstream text;
  for (std::string_view line : region) text << '[' << line << ']';
  return text.str();
}

TEST(SummaryPart, ARowEntersByTheRules) {
  struct Case {
    Lines region;
    double lastTime, minimumStep, maximumStep;
    std::vector<std::int32_t> maxima;
    std::uint64_t failureLine;  // counted in the file, after 3 comment lines
  } cases[] = {
      // The first row's values do not enter the maxima.
      {{"0.5 x 9 9"}, 0.5, 1e9, 0, {0, 0}, 0},
      {{"0 x 1 2", "1.5 x 3 1", "2 x 2 5"}, 2, 0.5, 1.5, {3, 5}, 0},
      // Steps back: the largest step stays at its start value.
      {{"5 x", "3 x 7", "2.5 x"}, 2.5, -2, 0, {7, 0}, 0},
      // Fewer values than reactants; a negative value.
      {{"0", "1 x -5", "2 x 4"}, 2, 1, 1, {4, 0}, 0},
      // A blank row counts as a line only: the last time stays.
      {{"0 x", "", "1 x 2 2", "   "}, 1, 1, 1, {2, 2}, 0},
      // The first line is the first row even when blank: time 0.
      {{"", "2 x 1 1"}, 2, 2, 2, {1, 1}, 0},
      {{"1e999 x"}, 0, 0, 0, {}, 4},
      {{"1.7e308 x", "-1.7e308 x"}, 0, 0, 0, {}, 5},
      {{"0 x", "", "1e999 x 1"}, 0, 0, 0, {}, 6},
      // Nothing enters after a failure.
      {{"0", "1e999", "1 x 50 50", "1e999"}, 0, 0, 0, {}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.region));
    SummaryPart part = partOf(c.region);
    EXPECT_EQ(part.lineCount(), c.region.size());
    EXPECT_EQ(failureLine(part), c.failureLine);
    if (c.failureLine != 0) continue;
    SummaryState state = part.summary(kNames);
    EXPECT_EQ(state.reactantNames, kNames);
    EXPECT_EQ(state.lastTime, c.lastTime);
    EXPECT_EQ(state.minimumTimeDifference, c.minimumStep);
    EXPECT_EQ(state.maximumTimeDifference, c.maximumStep);
    EXPECT_EQ(state.maximumValues, c.maxima);
  }
}

TEST(SummaryPart, AFileWithoutRowsKeepsTheStartValues) {
  SummaryState expected;
  expected.reactantNames = kNames;
  expected.maximumValues = {0, 0};
  EXPECT_EQ(SummaryPart(2).summary(kNames), expected);
}

// However a file's data region is cut into consecutive parts, joining
// their summaries gives the summary of the whole region.
TEST(SummaryPart, AnySplitCombinesToTheWholeFile) {
  const Lines regions[] = {
      {},
      {"0 x 1 1"},
      {"   "},
      {"0 x 5 5", "1 x 2 9", "", "3 x 7 1", "   ", "2.5 x 8 0", "4 x 1 3"},
      {"", "", "1 x 3 3", "", "0.5 x 4"},
      {"2 x 9 9", "", "", "", "3 x 1 1"},
      // A failure early, late, on the first row.
      {"0 x", "1e999 x 1", "2 x 3"},
      {"0 x 1", "1 x 2", "2 x 3", "", "3 x 4", "1e999 x 5"},
      {"1e999 x", "1 x 2"},
      // An overflow that falls on the boundary of some splits, with a later
      // failure behind it.
      {"0 x 1 1", "1.7e308 x 2 2", "", "-1.7e308 x 3 3", "5 x 9 9", "1e999"},
      // Values only the row after a boundary carries.
      {"0 x", "1 x", "2 x 40 1", "3 x 1 50"},
  };
  for (const Lines& region : regions) {
    const SummaryPart whole = partOf(region);
    const std::size_t n = region.size();
    auto expectWhole = [&](const SummaryPart& combined, const std::string& split) {
      SCOPED_TRACE(describe(region) + " split " + split);
      EXPECT_EQ(combined.lineCount(), whole.lineCount());
      EXPECT_EQ(failureLine(combined), failureLine(whole));
      if (whole.failed()) return;
      EXPECT_EQ(combined.hasRows(), whole.hasRows());
      EXPECT_EQ(combined.summary(kNames), whole.summary(kNames));
      if (!whole.hasRows()) return;
      EXPECT_EQ(combined.firstTime(), whole.firstTime());
      EXPECT_EQ(combined.lastTime(), whole.lastTime());
    };
    for (std::size_t i = 0; i <= n; ++i) {
      expectWhole(combine(partOf(region, 0, i), partOf(region, i, n)),
                  std::to_string(i));
      for (std::size_t j = i; j <= n; ++j) {
        const SummaryPart a = partOf(region, 0, i);
        const SummaryPart b = partOf(region, i, j);
        const SummaryPart c = partOf(region, j, n);
        const std::string split = std::to_string(i) + "," + std::to_string(j);
        expectWhole(combine(combine(a, b), c), split + " left first");
        expectWhole(combine(a, combine(b, c)), split + " right first");
      }
    }
  }
}

TEST(SummaryPart, KeepsTheFirstFailureInTheFileWhateverItsKind) {
  const PassFailure readFailure{FailedStep::read, EIO};
  SummaryPart rowsThenRead = partOf({"0 x", "1 x", "2 x"}, 0, 2);
  rowsThenRead.stop(readFailure);
  rowsThenRead.enterRow(3, {});
  EXPECT_EQ(rowsThenRead.lineCount(), 3u);
  // A part keeps its own first failure too.
  SummaryPart overflowThenRead = partOf({"0 x", "1e999 x"});
  overflowThenRead.stop(readFailure);
  EXPECT_EQ(failureLine(overflowThenRead), 5u);

  // A read failure on line 2 comes before a time out of range on line 3.
  const Lines overflowFirst = {"1 x", "1e999 x"};
  SummaryPart combined = combine(rowsThenRead, partOf(overflowFirst, 1, 2));
  ASSERT_TRUE(combined.failed());
  EXPECT_EQ(stepName(combined.failure()->step), stepName(FailedStep::read));
  EXPECT_EQ(combined.failure()->error, EIO);

  // A time out of range on the boundary (line 3) before a read failure on
  // line 4.
  SummaryPart laterRead = partOf({"0 x", "-1.7e308 x", ""}, 1, 3);
  laterRead.stop(readFailure);
  combined = combine(partOf({"1.7e308 x", ""}), laterRead);
  EXPECT_EQ(failureLine(combined), 3u + 3);
  // The same read failure after a good boundary.
  combined = combine(partOf({"1 x", ""}), laterRead);
  ASSERT_TRUE(combined.failed());
  EXPECT_EQ(stepName(combined.failure()->step), stepName(FailedStep::read));
}

TEST(MaximumOfAllReactants, IsTheLargestMaximum) {
  struct Case {
    std::vector<std::int32_t> maxima;
    std::int32_t largest;
  } cases[] = {
      {{}, 0}, {{0, 0}, 0}, {{3, 9, 2}, 9}, {{7, 2147483647, 5}, 2147483647},
  };
  for (const Case& c : cases) {
    SummaryState state;
    state.maximumValues = c.maxima;
    state.reactantNames.resize(c.maxima.size());
    EXPECT_EQ(maximumOfAllReactants(state), c.largest) << c.largest;
  }
}

std::string summaryBlockOf(const SummaryState& state) {
  std::string block;
  writeSummaryBlock(state, [&block](std::string_view piece) { block.append(piece); });
  return block;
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
