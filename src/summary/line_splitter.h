#ifndef TSUMMARY_SUMMARY_LINE_SPLITTER_H_
#define TSUMMARY_SUMMARY_LINE_SPLITTER_H_

#include <cstring>
#include <string>
#include <string_view>

namespace tsummary {

/// Cuts a file's bytes, fed in chunks of any size, into its lines: a line
/// feed ends a line, every carriage return is dropped wherever it stands, a
/// last line without a line feed still counts, and a Ctrl-Z (0x1A) that is
/// the file's very last byte is not part of it. Both passes over a file cut
/// it here, so the lines that are summarised are the lines written back.
///
/// A line handed out stays valid only during the call that receives it.
/// Memory grows with the longest line, never with the file.
class LineSplitter {
 public:
  /// Hands every line completed by `chunk` to `onLine`, which returns false
  /// to stop early; then this returns false as well.
  template <typename OnLine>
  bool feed(std::string_view chunk, OnLine&& onLine) {
    while (!chunk.empty()) {
      bool goOn;
      chunk.remove_prefix(feedLine(chunk, onLine, goOn));
      if (!goOn) return false;
    }
    return true;
  }

  /// Like feed, but takes `chunk` only up to its first line feed and hands
  /// out at most the one line that completes; returns how many bytes it
  /// took (all of them when no line ends in `chunk`). `goOn` receives what
  /// `onLine` returned, or true when no line was handed out.
  template <typename OnLine>
  std::size_t feedLine(std::string_view chunk, OnLine&& onLine, bool& goOn) {
    goOn = true;
    const auto* lineFeed = static_cast<const char*>(
        std::memchr(chunk.data(), '\n', chunk.size()));
    if (lineFeed == nullptr) {
      pending_.append(chunk);
      return chunk.size();
    }
    std::string_view raw(chunk.data(), lineFeed - chunk.data());
    if (!pending_.empty()) {
      pending_.append(raw);
      raw = pending_;
    }
    goOn = onLine(withoutCarriageReturns(raw));
    pending_.clear();
    return static_cast<std::size_t>(lineFeed + 1 - chunk.data());
  }

  /// True when the bytes fed so far end inside a line, not after a line
  /// feed (or at the start).
  bool inLine() const { return !pending_.empty(); }

  /// Hands out the last line if it had no line feed; call once, after the
  /// last chunk.
  template <typename OnLine>
  bool finish(OnLine&& onLine) {
    if (!pending_.empty() && pending_.back() == '\x1a') pending_.pop_back();
    std::string_view last = withoutCarriageReturns(pending_);
    bool goOn = last.empty() || onLine(last);
    pending_.clear();
    return goOn;
  }

 private:
  std::string_view withoutCarriageReturns(std::string_view raw) {
    // Most lines have no CR, or one just before the line feed: both are
    // served without copying.
    if (raw.empty()) return raw;
    if (raw.back() == '\r') raw.remove_suffix(1);
    if (std::memchr(raw.data(), '\r', raw.size()) == nullptr) return raw;
    stripped_.clear();
    for (char c : raw) {
      if (c != '\r') stripped_.push_back(c);
    }
    return stripped_;
  }

  std::string pending_;
  std::string stripped_;
};

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_LINE_SPLITTER_H_
