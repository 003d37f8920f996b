#include "summary/plain_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "summary/fields.h"

namespace tsummary {
namespace {

using namespace std::literals;

struct Reading {
  std::size_t length = 0;
  double time = 0;
  std::vector<std::int32_t> values;
};

// Reads `row` (with its line feed) followed by enough bytes to read ahead;
// the filler is of the kind that would spoil a reading that looks too far.
Reading readPlain(std::string_view row, std::size_t valueCount,
                  char filler = ' ') {
  std::string bytes(row);
  bytes.append(64 + kPlainRowReadAhead, filler);
  Reading reading;
  reading.values.assign(valueCount, -1);
  reading.length = readPlainRow(bytes.data(), bytes.data() + bytes.size(),
                                reading.time, reading.values);
  return reading;
}

// A row taken must give exactly what the general reading gives its line,
// which the line splitter hands over without carriage returns.
void expectSameAsGeneralReading(std::string_view row, const Reading& reading) {
  ASSERT_EQ(reading.length, row.find('\n') + 1) << row;
  std::string line(row.substr(0, row.find('\n')));
  std::erase(line, '\r');
  const double time = timeOf(line);
  EXPECT_EQ(std::memcmp(&reading.time, &time, sizeof time), 0) << row;
  std::vector<std::int32_t> values(reading.values.size());
  values.resize(valuesOf(line, values));
  EXPECT_EQ(reading.values, values) << row;
}

TEST(PlainRows, ReadsPlainRowsAsTheGeneralReadingDoes) {
  struct Case {
    std::string_view row;
    std::size_t valueCount;
  } cases[] = {
      {"0.000 0 574106 143572\n", 2},
      {"12 x 1 2\n", 2},
      {".5 x 0 99999999\n", 2},
      {"5. e 00000001 7\n", 2},
      {"0.1 x 7\n", 1},
      {"1234567.12345678 abc 1 2\n", 2},
      {"12345678.1234567 - 1 2\n", 2},
      {"1 \x80\0\x1a 3\n"sv, 1},
      {"1 x 1 2 more fields -7 \t\n", 2},
      {"1 x 1 2 \n", 2},
      {"1.5 x 1 2\r\n", 2},
      {"1.5 x 1 2 extra \r\n", 2},
      {"2.5 17 11111111 22222222 33333333 44444444 55555555 66666666 "
       "77777777 88888888 99999999 10101010 12121212\n",
       11},
  };
  for (const Case& c : cases) {
    expectSameAsGeneralReading(c.row, readPlain(c.row, c.valueCount));
    expectSameAsGeneralReading(c.row, readPlain(c.row, c.valueCount, '\n'));
  }
}

TEST(PlainRows, LeavesEveryOtherRowToTheGeneralReading) {
  std::string_view rows[] = {
      "\n",
      " 1 x 2\n",
      "1  x 2\n",
      "1 x  2\n",
      "1 x 2  3\n",
      "1 x 2 \n",
      "1 x 2\n",
      "1 x\n",
      "1\n",
      "-1 x 2 3\n",
      "+1 x 2 3\n",
      "1e5 x 2 3\n",
      "1.2.3 x 2 3\n",
      ". x 2 3\n",
      "1234567890123456 x 2 3\n",
      "123456789 x 2 3\n",
      "123456789.5 x 2 3\n",
      "0.123456789 x 2 3\n",
      "1234567890.123456 x 2 3\n",
      "\t1 x 2 3\n",
      "1 x -2 3\n",
      "1 x +2 3\n",
      "1 x 123456789 3\n",
      "1 x 2 12a\n",
      "1 x 2 3\r\r\n",
      "1 x 2 3\rx\n",
      "1 x 2 3 4\r5\n",
      "1 x\r 2 3\n",
      "1\r x 2 3\n",
      "1 x 2\r\n",
      "1 x 2 \r3\n",
      "1 x 2\t3\n",
  };
  for (std::string_view row : rows) {
    EXPECT_EQ(readPlain(row, 2).length, 0u) << row;
    EXPECT_EQ(readPlain(row, 2, '\n').length, 0u) << row;
  }
}

TEST(PlainRows, LooksNoFurtherThanItMay) {
  const std::string row = "1.5 x 10 20\n";
  std::string bytes = row + std::string(63 + kPlainRowReadAhead, '\n');
  double time;
  std::int32_t values[2];
  // One byte short of a full step and its read-ahead.
  EXPECT_EQ(readPlainRow(bytes.data(), bytes.data() + bytes.size() - row.size(),
                         time, values),
            0u);
  EXPECT_EQ(readPlainRow(bytes.data(), bytes.data() + bytes.size(), time,
                         values),
            row.size());
  // Without a line feed within reach, the row is not taken.
  std::string unended = "1.5 x 10 20" + std::string(200, ' ');
  EXPECT_EQ(readPlainRow(unended.data(), unended.data() + unended.size(), time,
                         values),
            0u);
}

// Rows made plain and then spoilt at one random byte: whatever is taken must
// agree with the general reading, and plain rows must be taken.
TEST(PlainRows, AgreesWithTheGeneralReadingOnRandomRows) {
  std::mt19937 random(3);
  auto digits = [&random](std::size_t most) {
    std::string text;
    for (std::size_t n = 1 + random() % most; n > 0; --n) {
      text.push_back(static_cast<char>('0' + random() % 10));
    }
    return text;
  };
  const std::string_view spoilers = "0123456789 .-+e\t\r\x80x\n"sv;
  std::size_t taken = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::size_t valueCount = 1 + random() % 12;
    std::string row = digits(8);
    if (random() % 2) row.append(".").append(digits(7));
    row.append(" ").append(digits(3));
    for (std::size_t i = 0; i < valueCount; ++i) row.append(" ").append(digits(8));
    row += '\n';
    Reading plain = readPlain(row, valueCount, "\n x"[round % 3]);
    ASSERT_NO_FATAL_FAILURE(expectSameAsGeneralReading(row, plain));
    row[random() % (row.size() - 1)] = spoilers[random() % spoilers.size()];
    Reading spoilt = readPlain(row, valueCount, "\n x"[round % 3]);
    if (spoilt.length == 0) continue;
    ++taken;
    ASSERT_NO_FATAL_FAILURE(expectSameAsGeneralReading(row, spoilt));
  }
  // Many spoilt rows are still plain (a digit for a digit): they were checked.
  EXPECT_GT(taken, 2000u);
}

}  // namespace
}  // namespace tsummary
