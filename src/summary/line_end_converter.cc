#include "summary/line_end_converter.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "summary/byte_mask.h"
#include "summary/grammar.h"

namespace tsummary {
namespace {

// The line splitter's sink: each piece and line end straight into the
// output.
class LineEndWriter {
 public:
  explicit LineEndWriter(char* out) : out_(out) {}

  void onPiece(std::string_view bytes) {
    std::memcpy(out_, bytes.data(), bytes.size());
    out_ += bytes.size();
  }
  bool onLineEnd() {
    std::memcpy(out_, kLineEnd.data(), kLineEnd.size());
    out_ += kLineEnd.size();
    return true;
  }
  char* end() const { return out_; }

 private:
  char* out_;
};

static_assert(kLineEnd.size() == 2 && kLineEnd.back() == kLineFeed,
              "the plain conversion puts one byte before each line feed");

// Copies [from, to) and writes the line end for the line feed at `to`.
inline char* copyLine(const char* from, const char* to, char* out) {
  const auto length = static_cast<std::size_t>(to - from);
  std::memcpy(out, from, length);
  out += length;
  out[0] = kLineEnd[0];
  out[1] = kLineEnd[1];
  return out + 2;
}

// The same, for a line feed at least kCopyStep bytes before the end of the
// chunk: copies whole steps of fixed size, which the compiler turns into a
// few vector moves instead of a call, reading and writing up to kCopyStep
// bytes beyond; the next line, or nothing, takes their place.
constexpr std::size_t kCopyStep = 32;
static_assert(LineEndConverter::maxOutput(0) >= kLineEnd.size() + kCopyStep,
              "room for the bytes beyond the end that a step may write");
inline char* copyLineInSteps(const char* from, const char* to, char* out) {
  const auto length = static_cast<std::size_t>(to - from);
  for (std::size_t at = 0; at < length; at += kCopyStep) {
    std::memcpy(out + at, from + at, kCopyStep);
  }
  out += length;
  out[0] = kLineEnd[0];
  out[1] = kLineEnd[1];
  return out + 2;
}

}  // namespace

char* convertPlainChunk(std::string_view chunk, char* out) {
  const char* const begin = chunk.data();
  const char* const end = begin + chunk.size();
  const char* lineStart = begin;
  const char* at = begin;
  // 64 bytes at a time: a word of line feeds, and one of the bytes the line
  // rule drops, which are looked for in the same pass and not in one of
  // their own before it.
  std::uint64_t dropped = 0;
  for (; end - at >= 64; at += 64) {
    dropped |= byteMask(at, kCarriageReturn) | byteMask(at, kEndOfFileMark);
    for (std::uint64_t lineFeeds = byteMask(at, kLineFeed); lineFeeds != 0;
         lineFeeds &= lineFeeds - 1) {
      const char* lineFeed = at + std::countr_zero(lineFeeds);
      out = end - lineFeed >= static_cast<std::ptrdiff_t>(kCopyStep)
                ? copyLineInSteps(lineStart, lineFeed, out)
                : copyLine(lineStart, lineFeed, out);
      lineStart = lineFeed + 1;
    }
  }
  if (dropped != 0) return nullptr;
  for (; at != end; ++at) {
    if (*at == kCarriageReturn || *at == kEndOfFileMark) return nullptr;
    if (*at == kLineFeed) {
      out = copyLine(lineStart, at, out);
      lineStart = at + 1;
    }
  }
  const auto rest = static_cast<std::size_t>(end - lineStart);
  if (rest != 0) std::memcpy(out, lineStart, rest);
  return out + rest;
}

char* LineEndConverter::convert(std::string_view chunk, char* out) {
  if (!splitter_.holdsEndOfFileMark()) {
    if (char* plainEnd = convertPlainChunk(chunk, out)) {
      splitter_.passOver(chunk);
      return plainEnd;
    }
  }
  // Whatever the plain conversion wrote is written over.
  LineEndWriter writer(out);
  splitter_.feed(chunk, writer);
  return writer.end();
}

char* LineEndConverter::finish(char* out) {
  LineEndWriter writer(out);
  splitter_.finish(writer);
  return writer.end();
}

}  // namespace tsummary
