#include "summary/comment_line.h"

#include <cerrno>

#include "summary/aligned_buffer.h"
#include "summary/grammar.h"
#include "summary/line_splitter.h"

namespace tsummary {
namespace {

constexpr std::string_view kDeclaration = "ReactantName";

// Takes the name's pieces as the line splitter hands them out, up to the
// end of its line.
class NameCollector {
 public:
  NameCollector(std::string& name, std::size_t length) : name_(name), length_(length) {}

  void onPiece(std::string_view bytes) {
    // Never more than the first reading counted: bytes beyond it can only
    // have been written since, and would make the string grow.
    name_.append(bytes.substr(0, length_ - name_.size()));
  }
  bool onLineEnd() { return false; }

 private:
  std::string& name_;
  std::size_t length_;
};

}  // namespace

void CommentLine::feed(std::string_view bytes, const ChunkPlace& chunk) {
  if (!declares_) {
    const std::size_t keep = kDeclaration.size() - 1;
    std::string seam = tail_;
    seam.append(bytes.substr(0, keep));
    declares_ = seam.find(kDeclaration) != std::string::npos ||
                bytes.find(kDeclaration) != std::string_view::npos;
    if (bytes.size() >= keep) {
      tail_.assign(bytes.substr(bytes.size() - keep));
    } else {
      tail_.append(bytes);
      if (tail_.size() > keep) tail_.erase(0, tail_.size() - keep);
    }
  }
  std::size_t lastSeparator = findLastSeparator(bytes);
  if (lastSeparator != std::string_view::npos) {
    nameOffset_ =
        chunk.offset + static_cast<std::uint64_t>(bytes.data() + lastSeparator - chunk.data);
    bytes.remove_prefix(lastSeparator);
    nameLength_ = 0;
    name_.clear();
  } else if (nameLength_ == 0) {
    return;
  }
  const bool kept = nameLength_ <= kLongestKeptName;
  nameLength_ += bytes.size();
  if (nameLength_ <= kLongestKeptName) {
    name_.append(bytes);
  } else if (kept) {
    // Swapped out rather than cleared, which would keep its memory.
    std::string().swap(name_);
  }
}

SystemError CommentLine::takeReactantName(std::string& name, const ReadAt& readAt) {
  if (nameLength_ <= kLongestKeptName) {
    name = std::move(name_);
    // What growing it left spare would be held for the whole run.
    name.shrink_to_fit();
    return {};
  }
  const auto length = static_cast<std::size_t>(nameLength_);
  name = std::string();
  name.reserve(length);
  // The line splitter states what the line's bytes are; reading them back
  // through it keeps that in one place.
  LineSplitter splitter;
  NameCollector collector(name, length);
  constexpr std::size_t kBlock = 64 << 10;
  const AlignedBuffer block(kBlock);
  if (!block) return SystemError{ENOMEM};
  for (std::uint64_t offset = nameOffset_;;) {
    std::size_t got = 0;
    if (SystemError error = readAt(offset, {block.data(), kBlock}, got)) return error;
    if (!splitter.feed({block.data(), got}, collector)) return {};
    if (got < kBlock) break;
    offset += got;
  }
  splitter.finish(collector);
  return {};
}

}  // namespace tsummary
