#include "summary/read_part.h"

#include <algorithm>
#include <cstring>

#include "summary/grammar.h"

namespace tsummary {

void PartReader::prepare(InputFile& input, std::size_t reactants, std::uint64_t start,
                         std::uint64_t stop) {
  input_ = &input;
  start_ = start;
  stop_ = stop;
  scanner_.emplace(input, quiet_, reactants);
}

void PartReader::takeBuffer() { buffer_ = AlignedBuffer(input_->chunkSize()); }

void PartReader::read() {
  begun_ = start_ == 0;
  SystemError error;
  if (!begun_) {
    char before;
    std::size_t got = 0;
    error = input_->readAt(start_ - 1, {&before, 1}, got);
    begun_ = got == 1 && before == kLineFeed;
  }
  if (!error) {
    error = input_->readRange(
        {start_, stop_}, buffer_, InputFile::AfterReading::keepCached, fingerprint_,
        [this](std::uint64_t offset, std::string_view chunk) { return onChunk(offset, chunk); });
  }
  end(error);
}

bool PartReader::onChunk(std::uint64_t offset, std::string_view chunk) {
  RowScanner& scanner = *scanner_;
  // The offset of chunk's first byte.
  std::uint64_t at = offset;
  if (at < start_) {
    // The part may begin beyond the chunk's end, or the file's.
    chunk.remove_prefix(
        static_cast<std::size_t>(std::min<std::uint64_t>(start_ - at, chunk.size())));
    at = start_;
  }
  if (!begun_) {
    const auto* lineFeed =
        static_cast<const char*>(std::memchr(chunk.data(), kLineFeed, chunk.size()));
    if (lineFeed == nullptr) return true;
    const auto skipped = static_cast<std::size_t>(lineFeed - chunk.data()) + 1;
    chunk.remove_prefix(skipped);
    at += skipped;
    begun_ = true;
    // Every chunk that begins within the part lies before this line feed:
    // nothing is left to hash either.
    if (at >= stop_) return false;
  }
  if (!pastStop_) {
    const auto head =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), stop_ - at));
    if (!feedChunk(chunk.substr(0, head), splitter_, scanner)) return false;
    chunk.remove_prefix(head);
    at += head;
    if (at == stop_) {
      pastStop_ = true;
      if (!splitter_.inLine()) return false;
    }
  }
  if (pastStop_ && !chunk.empty()) {
    bool goOn;
    splitter_.feedLine(chunk, scanner, goOn);
    if (!goOn || !splitter_.inLine()) return false;
  }
  return true;
}

void PartReader::end(SystemError error) {
  RowScanner& scanner = *scanner_;
  if (error) {
    scanner.stop(error.at(FailedStep::read));
  } else if (!scanner.failed()) {
    // The file's last line, which may lack its line feed; nothing when the
    // part ended after a line feed.
    splitter_.finish(scanner);
  }
  part_ = scanner.takePart();
}

}  // namespace tsummary
