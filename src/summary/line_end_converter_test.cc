/*
 * Holds the converter to the line splitter's output, which serves as the reference. Each input is
 * cut once by a splitter fed whole, then converted at every chunk size, and the two texts must be
 * the same bytes. A second test calls the plain conversion by itself, to see which chunks it
 * refuses and what it writes for the others.
 */
#include "summary/line_end_converter.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "summary/grammar.h"
#include "summary/line_splitter.h"

namespace tsummary {
namespace {

using namespace std::literals;

// The lines the line splitter cuts from `bytes` fed whole, each ended by
// kLineEnd: what the conversion must give whatever the chunks.
std::string carefulLines(std::string_view bytes) {
  struct Sink {
    void onPiece(std::string_view piece) { text.append(piece); }
    bool onLineEnd() {
      text.append(kLineEnd);
      return true;
    }
    std::string text;
  } sink;
  LineSplitter splitter;
  splitter.feed(bytes, sink);
  splitter.finish(sink);
  return sink.text;
}

// `bytes` fed to a converter in chunks of `chunkSize` bytes, each chunk
// copied on its own so that reading past its end would be noticed.
std::string convertedLines(std::string_view bytes, std::size_t chunkSize) {
  // One converter for all chunks: a Ctrl-Z held at a chunk's end, or a line left open, must carry
  // over to the next.
  LineEndConverter converter;
  std::string text;
  std::vector<char> out;
  auto take = [&](char* end) { text.append(out.data(), end); };
  for (std::size_t at = 0; at < bytes.size(); at += chunkSize) {
    std::string chunk(bytes.substr(at, chunkSize));
    out.assign(LineEndConverter::maxOutput(chunk.size()), '?');
    take(converter.convert(chunk, out.data()));
  }
  out.assign(LineEndConverter::maxOutput(0), '?');
  take(converter.finish(out.data()));
  return text;
}

std::string repeated(std::string_view line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text.append(line);
  return text;
}

TEST(LineEndConverter, GivesTheLineSplittersBytesWhereverChunksEnd) {
  const std::string plain = repeated("0.5 7 12 -3 400\n", 9) + "1 2 3";
  // Fed whole, the line feed at offset 150 makes the step copy move five steps, 160 bytes; the ten
  // beyond must be written over by what follows.
  const std::string longLine = std::string(150, 'x') + "\n" + std::string(70, 'y');
  // Fed whole, offset 140 lies past the two 64-byte blocks, so the plain conversion has already
  // written eight lines when it gives up, and convert must start over at the same place.
  const std::string carriageReturnLate = plain.substr(0, 140) + "\r" + plain.substr(140);
  const std::string endMarkLate = plain.substr(0, 140) + "\x1a" + plain.substr(140);
  const std::string endMarkInTail = plain.substr(0, 130) + "\x1a\n" + "z\n";
  const std::string cases[] = {
      "",
      "\n",
      "\n\n\n",
      "a",
      "a\nb\n",
      "a\nb",
      "a\r\nb\r\n",
      "a\r\nb",
      "a\rb\rc\n\r",
      "\r",
      "\r\r\n\r",
      "a\n\r",
      "ab\r\ncd\r\n\r\n",
      "a\x1a" "b\n",
      "a\n\x1a",
      "a\x1a",
      "\x1a",
      "\x1a\x1a",
      "a\n\x1a\x1a",
      "a\n\x1a\n",
      "a\n\x1a\r",
      "a\r\x1a",
      std::string("\0\n\xff\n"sv),
      plain,
      plain + "\n",
      repeated("\n", 130),
      longLine,
      carriageReturnLate,
      endMarkLate,
      endMarkInTail,
      plain + "\x1a",
      plain + "\n\x1a",
      plain + "\r\n",
  };
  for (const std::string& bytes : cases) {
    const std::string expected = carefulLines(bytes);
    // Up to one more than the length, so that the empty input gets a round too, in which only
    // finish is called.
    for (std::size_t chunkSize = 1; chunkSize <= bytes.size() + 1; ++chunkSize) {
      ASSERT_EQ(convertedLines(bytes, chunkSize), expected)
          << "chunks of " << chunkSize << " bytes of \"" << bytes << '"';
    }
  }
}

TEST(LineEndConverter, PlainChunkConversionRefusesWhatTheLineRuleDrops) {
  struct Case {
    std::string bytes;
    bool plain;
  } cases[] = {
      {"", true},
      {"a\nb\n", true},
      {repeated("abc\n", 40), true},
      {"a\rb", false},
      {"ab\x1a", false},
      {repeated("abc\n", 40) + "\r", false},
      {repeated("\rabc\n", 1) + repeated("abc\n", 40), false},
      {repeated("abc\n", 10) + "\x1a" + repeated("abc\n", 30), false},
  };
  for (const Case& c : cases) {
    std::vector<char> out(LineEndConverter::maxOutput(c.bytes.size()));
    char* end = convertPlainChunk(c.bytes, out.data());
    EXPECT_EQ(end != nullptr, c.plain) << c.bytes;
    if (end != nullptr) {
      // The comparison holds because every accepted case is empty or ends in a line feed;
      // carefulLines would end an open last line, which the plain conversion leaves open.
      EXPECT_EQ(std::string(out.data(), end), carefulLines(c.bytes)) << c.bytes;
    }
  }
}

}  // namespace
}  // namespace tsummary
