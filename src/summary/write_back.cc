#include "summary/write_back.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "summary/aligned_buffer.h"
#include "summary/fd.h"
#include "summary/line_end_converter.h"

namespace tsummary {
namespace {

// Collects output into one large buffer so that the file sees a few big
// writes instead of one per line. Remembers the first failure.
class BlockWriter {
 public:
  // Without memory for its buffer, the writer writes nothing and reports
  // ENOMEM: an allocation that fails is a failure like a full disk.
  BlockWriter(NativeHandle fd, std::size_t capacity)
      : fd_(fd), buffer_(capacity) {
    if (!buffer_) error_ = SystemError{ENOMEM};
  }

  void append(std::string_view bytes) {
    if (error_) return;
    if (bytes.size() > buffer_.size() - used_) {
      flush();
      if (bytes.size() > buffer_.size()) {
        writeOut(bytes);
        return;
      }
    }
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }

  // Room for `size` bytes (at most the capacity) after what the buffer
  // holds, written out first if the room is not there; nullptr after a
  // failure. What goes there is kept by produced().
  char* room(std::size_t size) {
    if (error_) return nullptr;
    if (size > buffer_.size() - used_ && flush()) return nullptr;
    return buffer_.data() + used_;
  }
  void produced(char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }

  // The first failure, if any (ENOMEM: no buffer).
  SystemError error() const { return error_; }

  // Returns the failure of the first write that failed, if any.
  SystemError flush() {
    if (error_) return error_;
    writeOut(std::string_view(buffer_.data(), used_));
    used_ = 0;
    return error_;
  }

 private:
  void writeOut(std::string_view bytes) {
    if (error_) return;
    error_ = writeAll(fd_, bytes);
    written_ += bytes.size();
    startWritingOut();
  }

  // Every few megabytes, so that the disk works while the rest is produced
  // and the final flush to disk finds little left to do; more often, and
  // the calls cost more than they overlap.
  void startWritingOut() {
    constexpr std::uint64_t kStep = 2 << 20;
    if (written_ - writingOutFrom_ < kStep) return;
    tsummary::startWritingOut(fd_, writingOutFrom_, written_ - writingOutFrom_);
    writingOutFrom_ = written_;
  }

  NativeHandle fd_;
  AlignedBuffer buffer_;
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t writingOutFrom_ = 0;
  SystemError error_;
};

}  // namespace

std::optional<PassFailure> writeBack(InputFile& input, const Fingerprint& expected,
                                     const HeadWriter& writeHead, NativeHandle outputFd) {
  // Room for twice the most a chunk can become, so that each write takes
  // between two and four chunks' output.
  const std::size_t chunkOutput = LineEndConverter::maxOutput(input.chunkSize());
  BlockWriter output(outputFd, 2 * chunkOutput);
  if (SystemError error = output.error()) return error.at(FailedStep::write);
  writeHead([&output](std::string_view piece) { output.append(piece); });
  LineEndConverter lines;
  Fingerprint seen;
  if (SystemError error = input.readRange(
          FileRange{}, input.chunkBuffer(), InputFile::AfterReading::releaseCache, seen,
          [&lines, &output](std::uint64_t, std::string_view chunk) {
            char* out = output.room(LineEndConverter::maxOutput(chunk.size()));
            if (out == nullptr) return false;
            output.produced(lines.convert(chunk, out));
            return true;
          })) {
    return error.at(FailedStep::read);
  }
  if (char* out = output.room(LineEndConverter::maxOutput(0))) {
    output.produced(lines.finish(out));
  }
  if (SystemError error = output.flush()) return error.at(FailedStep::write);
  if (seen != expected) return PassFailure{FailedStep::contentChanged};
  return std::nullopt;
}

}  // namespace tsummary
