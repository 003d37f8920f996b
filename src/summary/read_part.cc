#include "summary/read_part.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "summary/grammar.h"
#include "summary/line_splitter.h"
#include "summary/progress.h"
#include "summary/row_scanner.h"

namespace tsummary {

void PartReader::prepare(InputFile& input, std::size_t reactants, std::uint64_t start,
                         std::uint64_t stop) {
  input_ = &input;
  reactants_ = reactants;
  start_ = start;
  stop_ = stop;
  buffer_ = AlignedBuffer(input.chunkSize());
}

void PartReader::read() {
  SilentProgress quiet;
  RowScanner scanner(*input_, quiet, reactants_);
  LineSplitter splitter;
  auto fail = [&](SystemError error) {
    scanner.stop(error.at(FailedStep::read));
    part_ = scanner.takePart();
  };
  if (!buffer_) return fail(SystemError{ENOMEM});
  const std::size_t chunkSize = input_->chunkSize();
  const std::uint64_t sizeAtOpen = input_->status().size;

  // Whether a line of the part has begun: at the file's start, or after a
  // line feed. Until then the bytes belong to the line that crosses start_,
  // which the part before reads.
  bool begun = start_ == 0;
  if (!begun) {
    char before;
    std::size_t got = 0;
    if (SystemError error = input_->readAt(start_ - 1, {&before, 1}, got)) return fail(error);
    begun = got == 1 && before == kLineFeed;
  }
  // Whether the bytes from stop_ on are being read, to end the line that
  // crosses it.
  bool pastStop = false;
  bool atEnd = false;
  for (std::uint64_t offset = start_ - start_ % chunkSize; offset <= sizeAtOpen && !atEnd;
       offset += chunkSize) {
    std::size_t got = 0;
    if (SystemError error = input_->readAt(offset, {buffer_.data(), chunkSize}, got)) {
      return fail(error);
    }
    atEnd = got < chunkSize;
    std::string_view chunk(buffer_.data(), got);
    // A reading hashes no empty chunk at the file's end.
    if (offset >= start_ && offset < stop_ && got > 0) {
      fingerprint_.addChunk(offset / chunkSize, chunk);
    }
    // The offset of chunk's first byte.
    std::uint64_t at = offset;
    if (at < start_) {
      // The part may begin beyond the file's end.
      chunk.remove_prefix(
          static_cast<std::size_t>(std::min<std::uint64_t>(start_ - at, chunk.size())));
      at = start_;
    }
    if (!begun) {
      const auto* lineFeed =
          static_cast<const char*>(std::memchr(chunk.data(), kLineFeed, chunk.size()));
      if (lineFeed == nullptr) continue;
      const auto skipped = static_cast<std::size_t>(lineFeed - chunk.data()) + 1;
      chunk.remove_prefix(skipped);
      at += skipped;
      begun = true;
      // Every chunk that begins within the part lies before this line
      // feed: nothing is left to hash either.
      if (at >= stop_) break;
    }
    if (!pastStop) {
      const auto head =
          static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), stop_ - at));
      if (!feedChunk(chunk.substr(0, head), splitter, scanner)) break;
      chunk.remove_prefix(head);
      at += head;
      if (at == stop_) {
        pastStop = true;
        if (!splitter.inLine()) break;
      }
    }
    if (pastStop && !chunk.empty()) {
      bool goOn;
      splitter.feedLine(chunk, scanner, goOn);
      if (!goOn || !splitter.inLine()) break;
    }
    if (atEnd || offset + chunkSize > sizeAtOpen) {
      // The file's last line, which may lack its line feed.
      if (!scanner.failed()) splitter.finish(scanner);
    }
  }
  part_ = scanner.takePart();
}

}  // namespace tsummary
