/*
 * Feeds byte strings to the line splitter and compares the lines a sink puts together with the
 * expected ones. The same inputs go in at several piece sizes, since the cuts must not change the
 * result. Two further tests cover a sink that asks to stop and a line far longer than a chunk.
 */
#include "summary/line_splitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tsummary {
namespace {

using namespace std::literals;

// Joins the pieces of each line; `stopAfter` lines end the feeding.
struct Collector {
  void onPiece(std::string_view bytes) {
    EXPECT_FALSE(bytes.empty());
    line.append(bytes);
  }
  bool onLineEnd() {
    lines.push_back(std::move(line));
    // A moved-from string has no promised content, hence the clear before the next line is
    // gathered.
    line.clear();
    // The line that reaches the limit is kept; only what follows it is refused.
    return lines.size() < stopAfter;
  }
  std::string line;
  std::vector<std::string> lines;
  std::size_t stopAfter = SIZE_MAX;
};

// Cuts `bytes` fed in pieces of `pieceSize` bytes.
std::vector<std::string> linesOf(std::string_view bytes, std::size_t pieceSize) {
  Collector collector;
  LineSplitter splitter;
  for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
    splitter.feed(bytes.substr(at, pieceSize), collector);
  }
  splitter.finish(collector);
  return collector.lines;
}

TEST(LineSplitter, FormsLinesTheSameWayWhateverThePieces) {
  struct Case {
    std::string_view bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\n\nb\n\n", {"a", "", "b", ""}},
      {"x\ry\r\r\nz\rw", {"xy", "zw"}},
      {"\r", {}},
      {"\r\n", {""}},
      {"a\n\r", {"a"}},
      {"a\x1a", {"a"}},
      {"a\n\x1a", {"a"}},
      {"a\r\x1a", {"a"}},
      {"a\x1a\x1a", {"a\x1a"}},
      {"a\x1a\nb", {"a\x1a", "b"}},
      {"\x1a", {}},
      {"a\0b\n\0"sv, {"a\0b"s, "\0"s}},
      {"long line of text\r\nwith a \r stray carriage return\n",
       {"long line of text", "with a  stray carriage return"}},
  };
  for (const Case& c : cases) {
    // With pieces of one byte, two Ctrl-Z after a letter show the hold at work: the second
    // releases the first, and finish drops the second, leaving one in the line.
    for (std::size_t piece : {1, 2, 3, 5, 64}) {
      EXPECT_EQ(linesOf(c.bytes, piece), c.lines)
          << "bytes \"" << c.bytes << "\" in pieces of " << piece;
    }
  }
}

TEST(LineSplitter, StopsWhenAskedTo) {
  LineSplitter splitter;
  Collector firstOnly;
  firstOnly.stopAfter = 1;
  // The first line end returns false (1 < 1), so feed leaves b and c untouched.
  EXPECT_FALSE(splitter.feed("a\nb\nc\n", firstOnly));
  EXPECT_EQ(firstOnly.lines, std::vector<std::string>{"a"});
}

// A line is never held, however long: its bytes come as pieces of the
// chunks they arrive in.
TEST(LineSplitter, HandsOutALongLineAsItComes) {
  LineSplitter splitter;
  struct Largest {
    void onPiece(std::string_view bytes) { largest = std::max(largest, bytes.size()); }
    bool onLineEnd() { return ++lines, true; }
    std::size_t largest = 0;
    int lines = 0;
  } sink;
  const std::string chunk(4096, 'x');
  for (int i = 0; i < 1000; ++i) splitter.feed(chunk, sink);
  splitter.feed("\n", sink);
  EXPECT_EQ(sink.lines, 1);
  // A splitter that joined chunks would show a piece larger than 4096 bytes here.
  EXPECT_EQ(sink.largest, chunk.size());
}

}  // namespace
}  // namespace tsummary
