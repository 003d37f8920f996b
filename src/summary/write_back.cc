#include "summary/write_back.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "summary/fd.h"

namespace tsummary {
namespace {

// Collects output into one large buffer so that the file sees a few big
// writes instead of one per line. Remembers the first failure.
class BlockWriter {
 public:
  // Without memory for its buffer, the writer writes nothing and reports
  // ENOMEM: an allocation that fails is a failure like a full disk.
  BlockWriter(NativeHandle fd, std::size_t capacity)
      : fd_(fd), capacity_(capacity), buffer_(new (std::nothrow) char[capacity]) {
    if (!buffer_) error_ = SystemError{ENOMEM};
  }

  void append(std::string_view bytes) {
    if (error_) return;
    if (bytes.size() > capacity_ - used_) {
      flush();
      if (bytes.size() > capacity_) {
        writeOut(bytes);
        return;
      }
    }
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }

  // The first failure, if any (ENOMEM: no buffer).
  SystemError error() const { return error_; }

  // Returns the failure of the first write that failed, if any.
  SystemError flush() {
    if (error_) return error_;
    writeOut(std::string_view(buffer_.get(), used_));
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

  // Every few megabytes, so that the disk works while the rest is produced.
  void startWritingOut() {
    constexpr std::uint64_t kStep = 8 << 20;
    if (written_ - writingOutFrom_ < kStep) return;
    tsummary::startWritingOut(fd_, writingOutFrom_, written_ - writingOutFrom_);
    writingOutFrom_ = written_;
  }

  NativeHandle fd_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t writingOutFrom_ = 0;
  SystemError error_;
};

// Copies a file's bytes as its lines with CR LF ends, by the same rules as
// the line splitter: every CR is dropped, each LF is written as CR LF, a
// last line without an LF gets one (unless nothing but CRs is left of it),
// and a Ctrl-Z that is the file's very last byte is left out. A line is
// never held: only a Ctrl-Z at the end of a chunk waits for the next one,
// so memory does not grow with the length of a line.
class LineEndCopier {
 public:
  explicit LineEndCopier(BlockWriter& output) : output_(output) {}

  void feed(std::string_view chunk) {
    if (chunk.empty()) return;
    if (ctrlZHeld_) {
      ctrlZHeld_ = false;
      copyWithoutCarriageReturns("\x1a");
    }
    if (chunk.back() == '\x1a') {
      ctrlZHeld_ = true;
      chunk.remove_suffix(1);
    }
    while (!chunk.empty()) {
      const auto* lineFeed =
          static_cast<const char*>(std::memchr(chunk.data(), '\n', chunk.size()));
      if (lineFeed == nullptr) {
        copyWithoutCarriageReturns(chunk);
        return;
      }
      const auto length = static_cast<std::size_t>(lineFeed - chunk.data());
      copyWithoutCarriageReturns(chunk.substr(0, length));
      output_.append("\r\n");
      lineHasBytes_ = false;
      chunk.remove_prefix(length + 1);
    }
  }

  // After the last chunk: a held Ctrl-Z was the file's last byte.
  void finish() {
    if (lineHasBytes_) output_.append("\r\n");
  }

 private:
  void copyWithoutCarriageReturns(std::string_view bytes) {
    while (!bytes.empty()) {
      const auto* carriageReturn =
          static_cast<const char*>(std::memchr(bytes.data(), '\r', bytes.size()));
      const std::size_t length = carriageReturn == nullptr
                                     ? bytes.size()
                                     : static_cast<std::size_t>(carriageReturn - bytes.data());
      if (length > 0) {
        output_.append(bytes.substr(0, length));
        lineHasBytes_ = true;
      }
      bytes.remove_prefix(std::min(bytes.size(), length + 1));
    }
  }

  BlockWriter& output_;
  bool lineHasBytes_ = false;
  bool ctrlZHeld_ = false;
};

}  // namespace

std::optional<PassFailure> writeBack(InputFile& input, const Fingerprint& expected,
                                     const HeadWriter& writeHead, NativeHandle outputFd) {
  BlockWriter output(outputFd, input.chunkSize());
  if (SystemError error = output.error()) return error.at(FailedStep::write);
  writeHead([&output](std::string_view piece) { output.append(piece); });
  LineEndCopier copier(output);
  Fingerprint seen;
  if (SystemError error = input.readAll(InputFile::AfterReading::releaseCache, seen,
                                        [&copier](std::string_view chunk) {
                                          copier.feed(chunk);
                                          return true;
                                        })) {
    return error.at(FailedStep::read);
  }
  copier.finish();
  if (SystemError error = output.flush()) return error.at(FailedStep::write);
  if (seen != expected) return PassFailure{FailedStep::contentChanged};
  return std::nullopt;
}

}  // namespace tsummary
