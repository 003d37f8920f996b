#include "summary/comment_line.h"

namespace tsummary {
namespace {

constexpr std::string_view kDeclaration = "ReactantName";

}  // namespace

void CommentLine::feed(std::string_view bytes) {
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
  std::size_t lastSpace = bytes.rfind(' ');
  if (lastSpace != std::string_view::npos) {
    name_.assign(bytes.substr(lastSpace));
  } else if (!name_.empty()) {
    name_.append(bytes);
  }
}

}  // namespace tsummary
