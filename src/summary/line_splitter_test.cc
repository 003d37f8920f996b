#include "summary/line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tsummary {
namespace {

using namespace std::literals;

// Cuts `bytes` fed in pieces of `pieceSize` bytes.
std::vector<std::string> linesOf(std::string_view bytes, std::size_t pieceSize) {
  std::vector<std::string> lines;
  auto collect = [&lines](std::string_view line) {
    lines.emplace_back(line);
    return true;
  };
  LineSplitter splitter;
  for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
    splitter.feed(bytes.substr(at, pieceSize), collect);
  }
  splitter.finish(collect);
  return lines;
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
    for (std::size_t piece : {1, 2, 3, 5, 64}) {
      EXPECT_EQ(linesOf(c.bytes, piece), c.lines)
          << "bytes \"" << c.bytes << "\" in pieces of " << piece;
    }
  }
}

TEST(LineSplitter, StopsWhenAskedTo) {
  LineSplitter splitter;
  int seen = 0;
  auto firstOnly = [&seen](std::string_view) { return ++seen < 1; };
  EXPECT_FALSE(splitter.feed("a\nb\nc\n", firstOnly));
  EXPECT_EQ(seen, 1);
}

}  // namespace
}  // namespace tsummary
