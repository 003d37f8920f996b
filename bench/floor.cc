// tsummary_floor: the least that the tool's job on one large file can cost,
// done by hand with nothing but what keeping the file safe needs, as the
// yardstick for the whole run.
//
//   tsummary_floor [--write-behind BYTES] --summary-bytes N FILE
//   tsummary_floor [--write-behind BYTES] --summary BLOCK_FILE FILE
//
// Writes a summary block (N bytes of placeholder comment lines, or the bytes
// of BLOCK_FILE, whose length is known before the first write) and then
// FILE's bytes with every LF turned into CR LF to a new file beside FILE,
// reading FILE once in large blocks; starts writing the new file out every
// 2 MiB as it goes (every BYTES bytes; 0: never), fsyncs it, renames it over FILE (held open meanwhile, as
// the tool holds the file it read), fsyncs the directory and closes the
// replaced file, which frees it. No figures, no CR or Ctrl-Z handling, no
// checks beyond failing on any error.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "summary/aligned_buffer.h"

namespace {

constexpr std::size_t kReadBlock = 1 << 20;
// Twice a read block's worst case and some room: each write takes 2-4 MiB.
constexpr std::size_t kWriteBuffer = 4 * kReadBlock + 4096;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "tsummary_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: tsummary_floor [--write-behind BYTES] --summary-bytes N FILE\n"
               "       tsummary_floor [--write-behind BYTES] --summary BLOCK_FILE FILE\n");
  std::exit(2);
}

class Output {
 public:
  Output(int fd, const std::string& name)
      : fd_(fd), name_(name), buffer_(kWriteBuffer) {
    if (!buffer_) {
      errno = ENOMEM;
      fail("the output's buffer");
    }
  }

  // Room for `size` bytes, writing out what is held first if need be.
  char* room(std::size_t size) {
    if (kWriteBuffer - used_ < size) flush();
    return buffer_.data() + used_;
  }
  void produced(char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }

  void append(const char* bytes, std::size_t size) {
    while (size > 0) {
      const std::size_t n = std::min(size, kWriteBuffer);
      char* at = room(n);
      std::memcpy(at, bytes, n);
      produced(at + n);
      bytes += n;
      size -= n;
    }
  }

  void flush() {
    for (std::size_t done = 0; done < used_;) {
      ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail("write " + name_);
      done += static_cast<std::size_t>(n);
    }
    written_ += used_;
    used_ = 0;
    if (writeBehindStep_ != 0 && written_ - writingOutFrom_ >= writeBehindStep_) {
#if defined(__linux__)
      ::sync_file_range(fd_, static_cast<off_t>(writingOutFrom_),
                        static_cast<off_t>(written_ - writingOutFrom_), SYNC_FILE_RANGE_WRITE);
#endif
      writingOutFrom_ = written_;
    }
  }

 private:
  int fd_;
  std::string name_;
  // Aligned as the tool's buffers are, so that the comparison is fair.
  tsummary::AlignedBuffer buffer_;
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t writingOutFrom_ = 0;

 public:
  std::uint64_t writeBehindStep_ = 2 << 20;
};

// Reads up to `size` bytes unless the file ends first.
std::size_t readBlock(int fd, char* into, std::size_t size, const std::string& name) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, into + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("read " + name);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// The block's bytes with each LF turned into CR LF.
char* convert(const char* in, std::size_t size, char* out) {
  const char* const end = in + size;
  while (in != end) {
    const auto* lineFeed =
        static_cast<const char*>(std::memchr(in, '\n', static_cast<std::size_t>(end - in)));
    const char* stop = lineFeed ? lineFeed : end;
    std::memcpy(out, in, static_cast<std::size_t>(stop - in));
    out += stop - in;
    if (!lineFeed) break;
    *out++ = '\r';
    *out++ = '\n';
    in = lineFeed + 1;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t writeBehindStep = 2 << 20;
  if (argc == 6 && std::string(argv[1]) == "--write-behind") {
    writeBehindStep = std::strtoull(argv[2], nullptr, 10);
    argv += 2;
    argc -= 2;
  }
  if (argc != 4) usage();
  const std::string option = argv[1], path = argv[3];
  std::string block;
  if (option == "--summary-bytes") {
    char* end;
    const unsigned long long size = std::strtoull(argv[2], &end, 10);
    if (*end != '\0' || size < 3) usage();
    // Comment lines of 64 bytes each, the last one taking what is left:
    // only the length matters.
    block.assign(size, 'x');
    for (std::size_t at = 0; at < size; at += 64) block[at] = '#';
    for (std::size_t end = 64; end <= size; end += 64) block.replace(end - 2, 2, "\r\n");
    block.replace(size - 2, 2, "\r\n");
  } else if (option == "--summary") {
    int fd = ::open(argv[2], O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(argv[2]);
    char piece[4096];
    for (std::size_t n; (n = readBlock(fd, piece, sizeof piece, argv[2])) > 0;) {
      block.append(piece, n);
    }
    ::close(fd);
  } else {
    usage();
  }

  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string temporary = path + ".floor.tmp";
  int original = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (original < 0) fail(path);
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) fail(temporary);

  Output output(fd, temporary);
  output.writeBehindStep_ = writeBehindStep;
  output.append(block.data(), block.size());
  const tsummary::AlignedBuffer input(kReadBlock);
  if (!input) {
    errno = ENOMEM;
    fail("the input's buffer");
  }
  for (std::size_t got; (got = readBlock(original, input.data(), kReadBlock, path)) > 0;) {
    char* out = output.room(2 * got);
    output.produced(convert(input.data(), got, out));
    if (got < kReadBlock) break;
  }
  output.flush();
  if (::fsync(fd) != 0) fail("fsync " + temporary);
  if (::close(fd) != 0) fail("close " + temporary);
  if (::rename(temporary.c_str(), path.c_str()) != 0) fail("rename " + path);
  int directoryFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directoryFd < 0) fail(directory);
  if (::fsync(directoryFd) != 0) fail("fsync " + directory);
  ::close(directoryFd);
  if (::close(original) != 0) fail("close " + path);
  return 0;
}
