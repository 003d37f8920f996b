#include "summary/write_back.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "summary/line_splitter.h"

namespace tsummary {
namespace {

// Collects output into one large buffer so that the file sees a few big
// writes instead of one per line. Remembers the first failure.
class BlockWriter {
 public:
  BlockWriter(int fd, std::size_t capacity)
      : fd_(fd),
        capacity_(capacity),
        buffer_(std::make_unique_for_overwrite<char[]>(capacity)) {}

  void append(std::string_view bytes) {
    if (bytes.size() > capacity_ - used_) {
      flush();
      if (bytes.size() > capacity_) {
        writeAll(bytes);
        return;
      }
    }
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }

  // Returns false if any write failed.
  bool flush() {
    writeAll(std::string_view(buffer_.get(), used_));
    used_ = 0;
    return ok_;
  }

 private:
  void writeAll(std::string_view bytes) {
    while (ok_ && !bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok_ = false;
        return;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
      written_ += static_cast<std::uint64_t>(n);
    }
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
  bool ok_ = true;
};

}  // namespace

WriteOutcome writeBack(InputFile& input, const Fingerprint& expected,
                       std::string_view summaryBlock, int outputFd,
                       std::size_t chunkSize) {
  BlockWriter output(outputFd, chunkSize);
  output.append(summaryBlock);
  LineSplitter splitter;
  auto onLine = [&output](std::string_view line) {
    output.append(line);
    output.append("\r\n");
    return true;
  };
  Fingerprint seen;
  bool readOk = input.readAll(chunkSize, InputFile::AfterReading::releaseCache,
                              seen, [&](std::string_view chunk) {
                                return splitter.feed(chunk, onLine);
                              });
  if (!readOk) return WriteOutcome::readError;
  splitter.finish(onLine);
  if (!output.flush()) return WriteOutcome::writeError;
  return seen == expected ? WriteOutcome::ok : WriteOutcome::changed;
}

}  // namespace tsummary
