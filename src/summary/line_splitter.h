#ifndef TSUMMARY_SUMMARY_LINE_SPLITTER_H_
#define TSUMMARY_SUMMARY_LINE_SPLITTER_H_

#include <cstring>
#include <string_view>

#include "summary/grammar.h"

namespace tsummary {

/// Cuts a file's bytes, fed in chunks of any size, into its lines by the
/// line rule of grammar.h: a line feed ends a line, every carriage return is
/// dropped wherever it stands, a last line without a line feed still counts
/// (unless nothing but carriage returns is left of it), and a Ctrl-Z that
/// is the file's very last byte is not part of it.
///
/// A line is handed out in pieces, never held: each run of bytes between
/// carriage returns, chunk ends and line ends goes to the sink as it comes,
/// so memory does not grow with the length of a line. A line that lies
/// whole within a chunk and holds no carriage return (but one just before
/// its line feed) comes as one piece. The sink has
///   void onPiece(std::string_view bytes);  // never empty
///   bool onLineEnd();                      // false: stop
class LineSplitter {
 public:
  /// Hands out every piece and line end in `chunk`. Returns false when the
  /// sink asked to stop.
  template <typename Sink>
  bool feed(std::string_view chunk, Sink& sink) {
    while (!chunk.empty()) {
      bool goOn;
      chunk.remove_prefix(feedLine(chunk, sink, goOn));
      if (!goOn) return false;
    }
    return true;
  }

  /// Like feed, but takes `chunk` only up to its first line feed, so that
  /// at most one line ends; returns how many bytes it took. `goOn` receives
  /// what the sink's onLineEnd returned, or true when no line ended.
  template <typename Sink>
  std::size_t feedLine(std::string_view chunk, Sink& sink, bool& goOn) {
    goOn = true;
    if (chunk.empty()) return 0;
    const std::size_t size = chunk.size();
    inLine_ = true;
    if (ctrlZHeld_) {
      // Not the file's last byte after all.
      ctrlZHeld_ = false;
      piece(std::string_view(&kEndOfFileMark, 1), sink);
    }
    const auto* lineFeed =
        static_cast<const char*>(std::memchr(chunk.data(), kLineFeed, chunk.size()));
    if (lineFeed == nullptr) {
      if (chunk.back() == kEndOfFileMark) {
        ctrlZHeld_ = true;
        chunk.remove_suffix(1);
      }
      pieces(chunk, sink);
      return size;
    }
    const auto length = static_cast<std::size_t>(lineFeed - chunk.data());
    pieces(chunk.substr(0, length), sink);
    inLine_ = false;
    hasBytes_ = false;
    goOn = sink.onLineEnd();
    return length + 1;
  }

  /// True when the bytes fed so far end inside a line, not after a line
  /// feed (or at the start).
  bool inLine() const { return inLine_; }

  /// True when the last chunk fed ended in a Ctrl-Z that is not handed out
  /// yet: the next chunk's pieces start with it.
  bool holdsEndOfFileMark() const { return ctrlZHeld_; }

  /// Takes note of `chunk` as feed would, handing nothing out: for a sink
  /// that wrote the chunk's lines by itself. Only for a chunk without a
  /// carriage return or a Ctrl-Z, while no Ctrl-Z is held.
  void passOver(std::string_view chunk) {
    if (chunk.empty()) return;
    inLine_ = hasBytes_ = chunk.back() != kLineFeed;
  }

  /// Ends the last line if it had no line feed; call once, after the last
  /// chunk. A Ctrl-Z still held was the file's last byte.
  template <typename Sink>
  bool finish(Sink& sink) {
    bool goOn = !hasBytes_ || sink.onLineEnd();
    inLine_ = hasBytes_ = ctrlZHeld_ = false;
    return goOn;
  }

 private:
  // The runs of `bytes` between carriage returns.
  template <typename Sink>
  void pieces(std::string_view bytes, Sink& sink) {
    while (!bytes.empty()) {
      const auto* carriageReturn =
          static_cast<const char*>(std::memchr(bytes.data(), kCarriageReturn, bytes.size()));
      if (carriageReturn == nullptr) {
        piece(bytes, sink);
        return;
      }
      const auto length = static_cast<std::size_t>(carriageReturn - bytes.data());
      if (length > 0) piece(bytes.substr(0, length), sink);
      bytes.remove_prefix(length + 1);
    }
  }

  template <typename Sink>
  void piece(std::string_view bytes, Sink& sink) {
    hasBytes_ = true;
    sink.onPiece(bytes);
  }

  // Some byte of the current line, a carriage return even, was fed.
  bool inLine_ = false;
  // Some piece of the current line was handed out.
  bool hasBytes_ = false;
  // The last chunk ended in a Ctrl-Z, which is handed out only once more
  // bytes show it was not the file's last.
  bool ctrlZHeld_ = false;
};

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_LINE_SPLITTER_H_
