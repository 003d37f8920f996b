#include "summary/plain_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "summary/fields.h"
#include "summary/grammar.h"
#include "summary/line_splitter.h"
#include "summary/plain_row_paths.h"
#include "summary/row_values_reader.h"

namespace tsummary {

// A path shows as its name in the tests' names and messages.
void PrintTo(const PlainRowPath& path, std::ostream* out) { *out << path.name; }

namespace {

using namespace std::literals;

// Every test reads through each path this build has in turn: the tool's
// own through readPlainRows, the entry the reading pass uses.
class PlainRows : public ::testing::TestWithParam<PlainRowPath> {
 protected:
  // Reads `bytes` through the path, handing each row to `onRow`.
  template <class OnRow>
  static std::size_t readRows(std::string_view bytes,
                              std::span<std::int32_t> values, OnRow onRow) {
    PlainRowCallback<OnRow> sink(onRow);
    return GetParam().readRows(bytes, values, sink);
  }
};

INSTANTIATE_TEST_SUITE_P(
    EveryPath, PlainRows, ::testing::ValuesIn(plainRowPaths()),
    [](const ::testing::TestParamInfo<PlainRowPath>& info) {
      return std::string(info.param.name);
    });

struct Reading {
  std::size_t length = 0;
  double time = 0;
  std::vector<std::int32_t> values;
};

// The bytes a row is read from: the row, then enough bytes to read ahead.
std::string withReadAhead(std::string_view row, char filler) {
  std::string bytes(row);
  bytes.append(64 + kPlainRowReadAhead, filler);
  return bytes;
}

// Reads `row` (with its line feed) followed by enough bytes to read ahead;
// the filler is of the kind that would spoil a reading that looks too far.
Reading readPlain(const PlainRowPath& path, std::string_view row,
                  std::size_t valueCount, char filler = ' ') {
  const std::string bytes = withReadAhead(row, filler);
  Reading reading;
  reading.values.assign(valueCount, -1);
  reading.length = readPlainRow(path, bytes.data(),
                                bytes.data() + bytes.size(), reading.time,
                                reading.values);
  return reading;
}

// What the general reader makes of the first line of `bytes`: the line
// splitter cuts it out, the row readers read it.
struct GeneralReading {
  std::size_t length = 0;  // with the line feed; 0 when none comes
  double time = 0;
  std::vector<std::int32_t> values;
  bool blank = true;
};

GeneralReading readGeneral(std::string_view bytes, std::size_t valueCount) {
  struct FirstLine {
    explicit FirstLine(std::span<std::int32_t> room) : values(room) {}
    void onPiece(std::string_view piece) {
      blank = blank && isBlank(piece);
      time.feed(piece);
      values.feed(piece);
    }
    bool onLineEnd() { return false; }
    RowTimeReader time;
    RowValuesReader values;
    bool blank = true;
  };
  GeneralReading reading;
  reading.values.assign(valueCount, 0);
  FirstLine line(reading.values);
  line.time.restart();
  LineSplitter splitter;
  bool goOn;
  const std::size_t taken = splitter.feedLine(bytes, line, goOn);
  if (goOn) return reading;  // no line feed
  reading.length = taken;
  reading.time = line.time.value();
  reading.values.resize(line.values.finish());
  reading.blank = line.blank;
  return reading;
}

// A row the plain reading takes must give exactly what the general reader
// gives the same bytes: the same length, the same time to the bit, a value
// for every reactant and the same values.
::testing::AssertionResult sameAsGeneralReading(std::string_view bytes,
                                                const Reading& plain) {
  const GeneralReading general = readGeneral(bytes, plain.values.size());
  auto failure = [&] {
    return ::testing::AssertionFailure()
           << "bytes "
           << ::testing::PrintToString(std::string(
                  bytes.substr(0, std::min<std::size_t>(bytes.size(), 120))))
           << ": ";
  };
  if (plain.length != general.length) {
    return failure() << "plain length " << plain.length << ", general "
                     << general.length;
  }
  if (std::memcmp(&plain.time, &general.time, sizeof plain.time) != 0) {
    return failure() << "plain time " << plain.time << ", general "
                     << general.time;
  }
  if (plain.values != general.values || general.blank) {
    return failure() << "plain values " << ::testing::PrintToString(plain.values)
                     << ", general " << ::testing::PrintToString(general.values)
                     << (general.blank ? " (blank)" : "");
  }
  return ::testing::AssertionSuccess();
}

void expectSameAsGeneralReading(std::string_view row, const Reading& reading,
                                char filler = ' ') {
  ASSERT_NE(reading.length, 0u) << row;
  EXPECT_TRUE(sameAsGeneralReading(withReadAhead(row, filler), reading));
}

TEST_P(PlainRows, ReadsPlainRowsAsTheGeneralReadingDoes) {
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
    expectSameAsGeneralReading(c.row, readPlain(GetParam(), c.row, c.valueCount));
    expectSameAsGeneralReading(c.row, readPlain(GetParam(), c.row, c.valueCount, '\n'),
                               '\n');
  }
}

TEST_P(PlainRows, LeavesEveryOtherRowToTheGeneralReading) {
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
    EXPECT_EQ(readPlain(GetParam(), row, 2).length, 0u) << row;
    EXPECT_EQ(readPlain(GetParam(), row, 2, '\n').length, 0u) << row;
  }
}

TEST_P(PlainRows, LooksNoFurtherThanItMay) {
  const std::string row = "1.5 x 10 20\n";
  std::string bytes = row + std::string(63 + kPlainRowReadAhead, '\n');
  double time;
  std::int32_t values[2];
  // One byte short of a full step and its read-ahead.
  EXPECT_EQ(readPlainRow(GetParam(), bytes.data(),
                         bytes.data() + bytes.size() - row.size(), time, values),
            0u);
  EXPECT_EQ(readPlainRow(GetParam(), bytes.data(), bytes.data() + bytes.size(),
                         time, values),
            row.size());
  // Without a line feed within reach, the row is not taken.
  std::string unended = "1.5 x 10 20" + std::string(200, ' ');
  EXPECT_EQ(readPlainRow(GetParam(), unended.data(),
                         unended.data() + unended.size(), time, values),
            0u);
}

// Rows made plain and then spoilt at one random byte: whatever is taken must
// agree with the general reading, and plain rows must be taken.
TEST_P(PlainRows, AgreesWithTheGeneralReadingOnRandomRows) {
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
    const char filler = "\n x"[round % 3];
    Reading plain = readPlain(GetParam(), row, valueCount, filler);
    ASSERT_NO_FATAL_FAILURE(expectSameAsGeneralReading(row, plain, filler));
    row[random() % (row.size() - 1)] = spoilers[random() % spoilers.size()];
    Reading spoilt = readPlain(GetParam(), row, valueCount, filler);
    if (spoilt.length == 0) continue;
    ++taken;
    ASSERT_NO_FATAL_FAILURE(expectSameAsGeneralReading(row, spoilt, filler));
  }
  // Many spoilt rows are still plain (a digit for a digit): they were checked.
  EXPECT_GT(taken, 2000u);
}

// The plain reading of `bytes` with `valueCount` reactants, which must
// either decline or agree with the general reader; counts the rows taken.
void expectAgreementOrDecline(const PlainRowPath& path, std::string_view bytes,
                              std::size_t valueCount, std::size_t& taken) {
  Reading plain;
  plain.values.assign(valueCount, -1);
  plain.length = readPlainRow(path, bytes.data(), bytes.data() + bytes.size(),
                              plain.time, plain.values);
  if (plain.length == 0) return;
  ++taken;
  ASSERT_TRUE(sameAsGeneralReading(bytes, plain)) << valueCount << " values";
}

// Rows near the plain shape, each byte of which the grammar gives a meaning
// the plain reading could get wrong.
TEST_P(PlainRows, AgreesWithTheGeneralReaderOnAwkwardRows) {
  const std::string_view rows[] = {
      "1 x 2 3\n",          "1 x 2 3\r\n",        "1 x 2 3\r\r\n",
      "1 x 2\r3\n",         "1\r2 x 3 4\n",       "1 x\r\n",
      "1 x 2 3\x1a\n",      "1 x 2 3 \x1a\n",     "1 x 2 3\x1a",
      "1 \x1a 2 3\n",       "1 x 2 3\0\n"sv,     "1 \0 2 3\n"sv,
      "1 x 2\t3\n",         "1\tx 2 3\n",         "\t1 x 2 3\n",
      "1 x \t2 3\n",        "1 x 2\v3\n",         "1 x 2\f 3\n",
      "1  x 2 3\n",         "1 x  2 3\n",         "1 x 2  3\n",
      " 1 x 2 3\n",         "1 x 2 3 \n",         "1 x 2 3  \n",
      "1 x 2 3 4\n",        "1 x 2 3 -4\n",       "1 x 2 3 4\r5\n",
      "1 x 2\n",            "1 x\n",              "1\n",
      "\n",                 "   \n",              "\r\n",
      "1 x -2 3\n",         "1 x +2 3\n",         "1 x 02 003\n",
      "1 x 12345678 3\n",   "1 x 123456789 3\n",  "1 x 99999999 3\n",
      "1 x 2 3a\n",         "1 x 2a 3\n",         "1 x 2 \x80\n",
      "-1 x 2 3\n",         "+1 x 2 3\n",         "1e5 x 2 3\n",
      "1E5 x 2 3\n",        "1. x 2 3\n",         ".5 x 2 3\n",
      ". x 2 3\n",          "1.2.3 x 2 3\n",      "12345678.1234567 x 2 3\n",
      "123456789 x 2 3\n",  "0.123456789 x 2 3\n", "12345678.12345678 x 2 3\n",
      "00000000.0000000 x 2 3\n", "#1 x 2 3\n",   "1 # 2 3\n",
      "1 x\n2 3\n",         "1 x 2\n3\n",
  };
  std::size_t taken = 0;
  for (std::string_view row : rows) {
    for (std::size_t valueCount = 1; valueCount <= 3; ++valueCount) {
      for (char filler : {' ', '\n', 'x', '\r', '\t', '\x1a'}) {
        ASSERT_NO_FATAL_FAILURE(expectAgreementOrDecline(
            GetParam(), withReadAhead(row, filler), valueCount, taken));
      }
    }
  }
  EXPECT_GT(taken, 50u);
}

// A row of the plain shape, its fields parted by the grammar's separators,
// with now and then a byte that breaks the shape.
std::string generatedRow(std::mt19937& random, std::size_t valueCount) {
  auto digits = [&random](std::size_t most) {
    std::string text;
    for (std::size_t n = 1 + random() % most; n > 0; --n) {
      text.push_back(static_cast<char>('0' + random() % 10));
    }
    return text;
  };
  auto separator = [&random] {
    return std::string(random() % 16 == 0 ? 2 : 1,
                       kSeparators[random() % kSeparators.size()]);
  };
  std::string row = digits(9);
  if (random() % 2) row.append(".").append(digits(9));
  row.append(separator()).append(digits(3));
  const std::size_t fields = valueCount + random() % 3;
  for (std::size_t i = 0; i < fields; ++i) {
    row.append(separator()).append(digits(random() % 8 == 0 ? 10 : 8));
  }
  if (random() % 4 == 0) row.push_back('\r');
  const std::string_view awkward = "0123456789 .+-eE\t\r\n\v\f\x1a\x80x#\0"sv;
  for (int n = random() % 4 == 0 ? 1 + random() % 2 : 0; n > 0; --n) {
    row[random() % row.size()] = awkward[random() % awkward.size()];
  }
  row.push_back('\n');
  return row;
}

// Generated rows, cut short at every length and followed by a line feed or
// by the next row, read both ways with the same bytes after them.
TEST_P(PlainRows, AgreesWithTheGeneralReaderOnRowsCutAtEveryLength) {
  std::size_t taken = 0;
  std::size_t rows = 0;
  for (unsigned seed = 1; seed <= 500; ++seed) {
    std::mt19937 random(seed);
    const std::size_t valueCount = 1 + random() % 12;
    for (int n = 0; n < 4; ++n) {
      const std::string row = generatedRow(random, valueCount);
      const std::string next = generatedRow(random, valueCount);
      const char filler = " \nx\r"[random() % 4];
      for (std::size_t cut = 0; cut <= row.size(); ++cut) {
        const std::string_view head = std::string_view(row).substr(0, cut);
        for (const std::string& bytes :
             {withReadAhead(std::string(head) + "\n" + next, filler),
              withReadAhead(std::string(head) + next, filler)}) {
          ++rows;
          ASSERT_NO_FATAL_FAILURE(
              expectAgreementOrDecline(GetParam(), bytes, valueCount, taken))
              << "seed " << seed << " cut " << cut;
        }
      }
    }
  }
  // Whole rows of the plain shape, and many cut ones, are taken: the
  // agreement was checked on them.
  EXPECT_GT(taken, rows / 20);
}

// Generated rows one after another, read as the reading pass reads them:
// as many as one call takes, then a line the general way, and so on. The
// rows handed over, in order, must be the general reader's rows from where
// the call began, each read alike; a carriage return before a line feed
// must not be taken for the next row's start.
TEST_P(PlainRows, ReadsRowAfterRowAsTheGeneralReaderDoes) {
  std::size_t taken = 0;
  std::size_t rows = 0;
  for (unsigned seed = 1; seed <= 200; ++seed) {
    std::mt19937 random(seed);
    // Now and then rows longer than the reading looks ahead at once.
    const std::size_t valueCount =
        seed % 20 == 0 ? 500 + random() % 300 : 1 + random() % 12;
    std::string text;
    for (int n = 0; n < 150; ++n) {
      std::string row = generatedRow(random, valueCount);
      // Mostly plain rows, so that runs of them are read in one call.
      if (random() % 4 != 0) {
        row = std::to_string(random() % 1000) + ".5 x";
        for (std::size_t i = 0; i < valueCount; ++i) {
          row += ' ' + std::to_string(random() % 100000000);
        }
        row += random() % 2 ? "\r\n" : "\n";
      }
      text += row;
    }
    const std::string bytes = withReadAhead(text, " \nx\r"[random() % 4]);
    std::vector<std::int32_t> room(valueCount, -1);
    // Refuses a row now and then: the reading stops after it.
    const std::size_t refused = 3 + random() % 20;
    std::size_t at = 0;
    while (at < text.size()) {
      std::vector<Reading> handed;
      const std::string_view left = std::string_view(bytes).substr(at);
      const std::size_t length = readRows(
          left, room, [&](double time, std::span<const std::int32_t> values) {
            handed.push_back({0, time, {values.begin(), values.end()}});
            return handed.size() != refused;
          });
      std::size_t read = 0;
      for (Reading& reading : handed) {
        const std::string_view from = left.substr(read);
        reading.length = readGeneral(from, valueCount).length;
        ASSERT_TRUE(sameAsGeneralReading(from, reading))
            << "seed " << seed << " row " << &reading - handed.data();
        read += reading.length;
      }
      ASSERT_EQ(length, read) << "seed " << seed;
      ASSERT_LE(handed.size(), refused) << "seed " << seed;
      taken += handed.size();
      ++rows;
      // The next line the general way.
      const std::size_t general = readGeneral(left.substr(read), valueCount).length;
      if (general == 0) break;
      at += read + general;
      rows += handed.size();
    }
  }
  // Most rows are plain, and were taken and checked.
  EXPECT_GT(taken, rows / 2);
}
// A run of plain rows is read whole: the reading loses its place nowhere,
// not after a carriage return nor between the 64-byte steps it looks at. A
// carriage return and its line feed split between two 64-byte steps may
// stop a call, and are then read the general way.
TEST_P(PlainRows, TakesWholeRunsOfPlainRows) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 random(seed);
    const std::size_t valueCount = 1 + random() % 30;
    const bool carriageReturns = seed % 2 == 0;
    std::string text;
    std::size_t rows = 0;
    for (; text.size() < 20000; ++rows) {
      text += std::to_string(random() % 100000) + ".25 " +
              std::to_string(rows);
      for (std::size_t i = 0; i < valueCount; ++i) {
        text += ' ' + std::to_string(random() % 100000000);
      }
      text += carriageReturns && random() % 2 == 0 ? "\r\n" : "\n";
    }
    const std::string bytes = withReadAhead(text, '\n');
    std::vector<std::int32_t> room(valueCount);
    std::size_t handed = 0;
    std::size_t calls = 0;
    for (std::size_t at = 0; at < text.size(); ++calls) {
      at += readRows(std::string_view(bytes).substr(at), room,
                     [&handed](double, std::span<const std::int32_t>) {
                       ++handed;
                       return true;
                     });
      if (at < text.size()) at = text.find('\n', at) + 1;
    }
    if (carriageReturns) {
      EXPECT_GT(handed, rows * 9 / 10) << "seed " << seed;
    } else {
      EXPECT_EQ(calls, 1u) << "seed " << seed;
      EXPECT_EQ(handed, rows) << "seed " << seed;
    }
  }
}
}  // namespace
}  // namespace tsummary
