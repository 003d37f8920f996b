#ifndef TSUMMARY_SUMMARY_COMMENT_LINE_H_
#define TSUMMARY_SUMMARY_COMMENT_LINE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "summary/pass_failure.h"

namespace tsummary {

/// Where a chunk of the file stands: its bytes, and the file offset of the
/// first of them.
struct ChunkPlace {
  const char* data = nullptr;
  std::uint64_t offset = 0;
};

/// Reads the file's bytes from an offset on, as InputFile::readAt does.
using ReadAt = std::function<SystemError(std::uint64_t offset, std::span<char> buffer,
                                         std::size_t& got)>;

/// Reads one line of the comment block, fed in as many pieces as it arrives
/// in: whether it declares a reactant (it holds "ReactantName", case and
/// all, anywhere) and the name it declares: everything from its last
/// separator (grammar.h) to its end, that separator included
/// ("#ReactantName CO2" gives " CO2"); a line without a separator gives the
/// empty name.
///
/// What it holds stays small whatever the line: the text after the last
/// separator seen so far only while that is at most kLongestKeptName
/// bytes, and a few bytes for a "ReactantName" that straddles two pieces. A
/// longer text is let go, and only its place in the file kept: should it be
/// the name after all, it is read back from there once, when the line is
/// over.
class CommentLine {
 public:
  /// Short names, the usual ones, cost no reading back.
  static constexpr std::size_t kLongestKeptName = 64 << 10;

  /// Takes the next bytes of the line. `bytes` lies within `chunk` when it
  /// holds a separator; a piece without one may come from anywhere.
  void feed(std::string_view bytes, const ChunkPlace& chunk);

  bool declaresReactant() const { return declares_; }

  /// Once the line is over: moves the name into `name`, which the name then
  /// fills exactly. A name too long to have been kept is read back through
  /// `readAt` as the line splitter hands it out (carriage returns dropped, a
  /// Ctrl-Z that is the file's last byte left out). Returns the failure of
  /// a read, if any. Bytes that changed since the line was read give a
  /// name that is wrong, never longer: the file's change is caught before
  /// it is replaced.
  SystemError takeReactantName(std::string& name, const ReadAt& readAt);

 private:
  // The text after the last separator, while it is at most
  // kLongestKeptName bytes long.
  std::string name_;
  // How long that text is (counting the separator; 0 before the first
  // one), and the file offset of that separator.
  std::uint64_t nameLength_ = 0;
  std::uint64_t nameOffset_ = 0;
  // The last bytes fed, as many as "ReactantName" has less one.
  std::string tail_;
  bool declares_ = false;
};

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_COMMENT_LINE_H_
