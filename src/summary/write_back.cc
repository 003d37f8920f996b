#include "summary/write_back.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "summary/fd.h"
#include "summary/line_splitter.h"

namespace tsummary {
namespace {

// Collects output into one large buffer so that the file sees a few big
// writes instead of one per line. Remembers the first failure.
class BlockWriter {
 public:
  // Without memory for its buffer, the writer writes nothing and reports
  // ENOMEM: an allocation that fails is a failure like a full disk.
  BlockWriter(int fd, std::size_t capacity)
      : fd_(fd), capacity_(capacity), buffer_(new (std::nothrow) char[capacity]) {
    if (!buffer_) error_ = ENOMEM;
  }

  void append(std::string_view bytes) {
    if (error_ != 0) return;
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

  // Returns 0, or the errno of the first write that failed.
  int flush() {
    if (error_ != 0) return error_;
    writeOut(std::string_view(buffer_.get(), used_));
    used_ = 0;
    return error_;
  }

 private:
  void writeOut(std::string_view bytes) {
    if (error_ != 0) return;
    error_ = writeAll(fd_, bytes);
    written_ += bytes.size();
    startWritingOut();
  }

  // Asks the kernel to start putting what is written so far on disk, so
  // that the disk works while the rest is produced and the final flush has
  // little left to do. Only a hint: the final flush reports any error.
  void startWritingOut() {
    constexpr std::uint64_t kStep = 8 << 20;
    if (written_ - writingOutFrom_ < kStep) return;
    ::sync_file_range(fd_, static_cast<off_t>(writingOutFrom_),
                      static_cast<off_t>(written_ - writingOutFrom_),
                      SYNC_FILE_RANGE_WRITE);
    writingOutFrom_ = written_;
  }

  int fd_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t writingOutFrom_ = 0;
  int error_ = 0;
};

}  // namespace

std::optional<PassFailure> writeBack(InputFile& input, const Fingerprint& expected,
                                     std::string_view summaryBlock, int outputFd) {
  BlockWriter output(outputFd, input.chunkSize());
  if (int error = output.flush()) return PassFailure{FailedStep::write, error};
  output.append(summaryBlock);
  LineSplitter splitter;
  auto onLine = [&output](std::string_view line) {
    output.append(line);
    output.append("\r\n");
    return true;
  };
  Fingerprint seen;
  if (int error = input.readAll(InputFile::AfterReading::releaseCache, seen,
                                [&](std::string_view chunk) {
                                  return splitter.feed(chunk, onLine);
                                })) {
    return PassFailure{FailedStep::read, error};
  }
  splitter.finish(onLine);
  if (int error = output.flush()) return PassFailure{FailedStep::write, error};
  if (seen != expected) return PassFailure{FailedStep::contentChanged};
  return std::nullopt;
}

}  // namespace tsummary
