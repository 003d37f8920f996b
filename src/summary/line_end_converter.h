#ifndef TSUMMARY_SUMMARY_LINE_END_CONVERTER_H_
#define TSUMMARY_SUMMARY_LINE_END_CONVERTER_H_

#include <cstddef>
#include <string_view>

#include "summary/line_splitter.h"

namespace tsummary {

/// Turns a file's bytes, fed in chunks of any size, into its lines each
/// ended by kLineEnd, exactly as LineSplitter cuts them (see grammar.h).
///
/// A chunk without a carriage return or a Ctrl-Z, which is nearly every
/// chunk of a file written on a system that ends lines with a bare line
/// feed, is converted in one scan: its runs between line feeds are copied
/// and each line feed becomes kLineEnd. Any other chunk goes through the
/// line splitter, which knows what to drop.
class LineEndConverter {
 public:
  /// The room convert() or finish() needs for a chunk of `size` bytes:
  /// every byte a line feed, a Ctrl-Z held from the chunk before, and the
  /// bytes beyond its end that copying whole steps may overwrite.
  static constexpr std::size_t maxOutput(std::size_t size) { return 2 * size + 2 + 32; }

  /// Writes the lines, or parts of lines, `chunk` holds to `out`, which has
  /// room for maxOutput(chunk.size()) bytes. Returns the end of what it
  /// wrote.
  char* convert(std::string_view chunk, char* out);

  /// Ends the last line if it had no line feed; call once, after the last
  /// chunk. `out` has room for maxOutput(0) bytes. Returns the end of what
  /// it wrote.
  char* finish(char* out);

 private:
  LineSplitter splitter_;
};

/// Converts a chunk without a carriage return or a Ctrl-Z to `out`
/// (room for LineEndConverter::maxOutput(chunk.size()) bytes): every line
/// feed becomes kLineEnd.
/// Returns the end of what it wrote, or nullptr, having written an unknown
/// part, on meeting a carriage return or a Ctrl-Z. Apart from
/// LineEndConverter for its tests.
char* convertPlainChunk(std::string_view chunk, char* out);

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_LINE_END_CONVERTER_H_
