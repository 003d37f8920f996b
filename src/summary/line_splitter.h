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
    const char* at = chunk.data();
    const char* const end = at + chunk.size();
    while (at != end) {
      const char* lineFeed =
          static_cast<const char*>(std::memchr(at, '\n', end - at));
      if (lineFeed == nullptr) {
        pending_.append(at, end);
        return true;
      }
      std::string_view raw(at, lineFeed - at);
      at = lineFeed + 1;
      if (!pending_.empty()) {
        pending_.append(raw);
        raw = pending_;
      }
      bool goOn = onLine(withoutCarriageReturns(raw));
      pending_.clear();
      if (!goOn) return false;
    }
    return true;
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
