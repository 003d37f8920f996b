#include "summary/write_back.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "summary/fd.h"
#include "summary/grammar.h"
#include "summary/line_splitter.h"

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

// Writes the lines the line splitter cuts the file into, each ending in the
// grammar's written line end. A line is never held, so memory does not grow
// with the length of a line.
class LineEndWriter {
 public:
  explicit LineEndWriter(BlockWriter& output) : output_(output) {}

  void onPiece(std::string_view bytes) { output_.append(bytes); }
  bool onLineEnd() {
    output_.append(kLineEnd);
    return true;
  }

 private:
  BlockWriter& output_;
};

}  // namespace

std::optional<PassFailure> writeBack(InputFile& input, const Fingerprint& expected,
                                     const HeadWriter& writeHead, NativeHandle outputFd) {
  BlockWriter output(outputFd, input.chunkSize());
  if (SystemError error = output.error()) return error.at(FailedStep::write);
  writeHead([&output](std::string_view piece) { output.append(piece); });
  LineSplitter splitter;
  LineEndWriter lines(output);
  Fingerprint seen;
  if (SystemError error = input.readAll(InputFile::AfterReading::releaseCache, seen,
                                        [&splitter, &lines](std::string_view chunk) {
                                          return splitter.feed(chunk, lines);
                                        })) {
    return error.at(FailedStep::read);
  }
  splitter.finish(lines);
  if (SystemError error = output.flush()) return error.at(FailedStep::write);
  if (seen != expected) return PassFailure{FailedStep::contentChanged};
  return std::nullopt;
}

}  // namespace tsummary
