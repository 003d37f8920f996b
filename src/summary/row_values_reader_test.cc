/*
 * Checks that a data row gives the same values however its bytes are split, and that room and
 * field length are respected. readInPieces drives RowValuesReader through feed and finish for the
 * row tests. The last test calls ValueReader directly, since the row reader advances by the count
 * its feed returns.
 */
#include "summary/row_values_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "summary/value_reader.h"

namespace tsummary {
namespace {

using namespace std::string_view_literals;

// Feeds `row` in the pieces that start at each of `cuts` (ascending), with
// room for `room` values.
std::vector<std::int32_t> readInPieces(std::string_view row,
                                       const std::vector<std::size_t>& cuts,
                                       std::size_t room = 16) {
  // The reader stores through a span over this vector, so it must not be resized until finish has
  // stored the last value.
  std::vector<std::int32_t> values(room);
  RowValuesReader reader(values);
  std::size_t from = 0;
  // A cut at 0 or at row.size() makes an empty piece; one beyond the size would make a later
  // substr throw.
  for (std::size_t cut : cuts) {
    reader.feed(row.substr(from, cut - from));
    from = cut;
  }
  reader.feed(row.substr(from));
  values.resize(reader.finish());
  return values;
}

// Values wrap modulo 2^32: 12345678901 - 3 * 4294967296 = -539222987. A leading separator ends an
// empty time, so in " 5 6 7" the 5 is the second field and the values are 6 and 7.
TEST(RowValuesReader, ReadsTheSameInAnyPieces) {
  struct Case {
    std::string_view row;
    std::vector<std::int32_t> values;
  } cases[] = {
      {"0.5 17 3 0 12", {3, 0, 12}},
      {"0 x 1234567x 7654321  00000001234 -1234567 +7654321 12345678901",
       {1234567, 7654321, 1234, -1234567, 7654321, -539222987}},
      {"2.25   4  8   ", {8}},
      {"1 x -7 +5 0012 12abc abc", {-7, 5, 12, 12, 0}},
      {"1 x 2147483647 2147483648 4294967297", {2147483647, INT32_MIN, 1}},
      {"1 x -2147483648 -2147483649", {INT32_MIN, INT32_MAX}},
      {"1 x \t\n\v\f\r5 -\t5 +-5 --5 \t", {5, 0, 0, 0, 0}},
      {"1.0\t5 3 4", {4}},
      {" 5 6 7", {6, 7}},
      {"  5  6  7", {6, 7}},
      {"1 x \0" "5 6\0"sv, {0, 6}},
      {"", {}},
      {"5", {}},
      {"5 x", {}},
      {"5 x   ", {}},
      {" 5 ", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readInPieces(c.row, {}), c.values) << c.row;
    for (std::size_t cut = 0; cut <= c.row.size(); ++cut) {
      EXPECT_EQ(readInPieces(c.row, {cut}), c.values) << c.row << " cut " << cut;
    }
    // One-byte pieces never hold the 8 bytes the reader's digit-run shortcut needs, so these
    // values come from ValueReader alone.
    std::vector<std::size_t> everyByte;
    for (std::size_t cut = 1; cut < c.row.size(); ++cut) everyByte.push_back(cut);
    EXPECT_EQ(readInPieces(c.row, everyByte), c.values) << c.row;
  }
}

TEST(RowValuesReader, StoresNoMoreThanItHasRoomFor) {
  const std::string_view row = "0 x 1 2 3 4";
  for (std::size_t room = 0; room <= 5; ++room) {
    std::vector<std::int32_t> expected = {1, 2, 3, 4};
    expected.resize(std::min<std::size_t>(room, 4));
    EXPECT_EQ(readInPieces(row, {}, room), expected) << room;
    // The pieces are "0 x 1", " ", "2" and " 3 4": the 1 is stored only when the separator
    // arrives.
    EXPECT_EQ(readInPieces(row, {5, 6, 7}, room), expected) << room;
  }
}

// 10^k is a multiple of 2^32 from k = 32 on, so only the digits after such
// a run of zeros count, whatever came before.
TEST(RowValuesReader, ReadsFieldsOfAnyLength) {
  const std::string million(1'000'000, '0');
  const std::string row = "0 x 7" + million + "5 -9" + million + "25 " +
                          million + "x" + million + " 3";
  const std::vector<std::int32_t> expected = {5, -25, 0, 3};
  EXPECT_EQ(readInPieces(row, {}), expected);
  EXPECT_EQ(readInPieces(row, {5, 1000, 1'000'006, 1'500'000}), expected);
}

TEST(ValueReader, TakesTheBytesThatCanContinueTheNumber) {
  struct Case {
    std::string_view field;
    std::size_t taken;
  } cases[] = {
      {"12abc", 2}, {"\t-12", 4}, {"-", 1}, {"--5", 1}, {"x", 0}, {"", 0},
  };
  for (const Case& c : cases) {
    ValueReader reader;
    EXPECT_EQ(reader.feed(c.field), c.taken) << c.field;
  }
  // The end of a number outlasts its piece: "1x" then "2" stays 1, not 12.
  ValueReader ended;
  ended.feed("1x");
  EXPECT_EQ(ended.feed("2"), 0u);
  EXPECT_EQ(ended.value(), 1);
}

}  // namespace
}  // namespace tsummary
