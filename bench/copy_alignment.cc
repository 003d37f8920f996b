// tsummary_copy_alignment: how fast the kernel copies a file's cached bytes
// into a buffer, and a buffer's bytes into a file's cache, depending on
// where the buffer starts: at a page boundary, or 16, 32, 48, 64 or 4096+16
// bytes past one. The yardstick for the alignment of the tool's buffers
// (src/summary/aligned_buffer.h).
//
//   tsummary_copy_alignment FILE [ROUNDS]
//
// Reads FILE (keep it in the page cache: read it once before) whole with
// `pread` of 1 MiB at a time, as the tool does, into each placement in turn,
// round after round, so that the machine's other load falls on every
// placement alike; then writes 64 MiB in writes of 4 MiB over the start of a
// scratch file beside FILE (FILE.copy-alignment.tmp, removed at the end), its
// pages already in the cache, from each placement in turn. Prints each
// placement's median and range in GB/s (10^9 bytes) and its median time
// over the page-aligned one's, round by round.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kReadSize = 1 << 20;
constexpr std::size_t kWriteSize = 4 << 20;
constexpr std::size_t kWritten = 64 << 20;
constexpr std::size_t kPage = 4096;
constexpr std::size_t kPlacements[] = {0, 16, 32, 48, 64, kPage + 16};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "tsummary_copy_alignment: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds to read the whole file into `buffer`; `size` receives its length.
double readWhole(int fd, char* buffer, std::size_t& size) {
  const auto start = std::chrono::steady_clock::now();
  size = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, kReadSize, static_cast<off_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("read");
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  return secondsSince(start);
}

double writeOver(int fd, const char* buffer) {
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t done = 0; done < kWritten;) {
    const ssize_t n = ::pwrite(fd, buffer, kWriteSize, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("write");
    done += static_cast<std::size_t>(n);
  }
  return secondsSince(start);
}

struct Figures {
  std::vector<double> seconds[std::size(kPlacements)];
  std::vector<double> ratios[std::size(kPlacements)];
};

double medianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void print(const char* what, const Figures& figures, double bytes) {
  std::printf("%s\n", what);
  for (std::size_t i = 0; i < std::size(kPlacements); ++i) {
    std::vector<double> seconds = figures.seconds[i];
    std::sort(seconds.begin(), seconds.end());
    std::printf("  page + %4zu  median %6.2f GB/s  (%6.2f to %6.2f)  time over page-aligned %.3f"
                " (%.3f to %.3f)\n",
                kPlacements[i], bytes / medianOf(seconds) / 1e9, bytes / seconds.back() / 1e9,
                bytes / seconds.front() / 1e9, medianOf(figures.ratios[i]),
                *std::min_element(figures.ratios[i].begin(), figures.ratios[i].end()),
                *std::max_element(figures.ratios[i].begin(), figures.ratios[i].end()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: tsummary_copy_alignment FILE [ROUNDS]\n");
    return 2;
  }
  const std::string path = argv[1];
  const int rounds = argc == 3 ? std::atoi(argv[2]) : 15;
  if (rounds < 1) fail("ROUNDS must be at least 1");
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(path);
  const std::string scratch = path + ".copy-alignment.tmp";
  int out = ::open(scratch.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) fail(scratch);

  // One page-aligned region holds every placement, touched once before
  // timing so that no round pays for its first faults.
  constexpr std::size_t kRegion = kWriteSize + 2 * kPage;
  auto* region = static_cast<char*>(::operator new(kRegion, std::align_val_t{kPage}));
  std::memset(region, 'x', kRegion);
  std::size_t size = 0;
  readWhole(fd, region, size);
  writeOver(out, region);

  Figures reads;
  Figures writes;
  for (int round = 0; round < rounds; ++round) {
    // Each round starts from the next placement.
    double readSeconds[std::size(kPlacements)];
    double writeSeconds[std::size(kPlacements)];
    for (std::size_t k = 0; k < std::size(kPlacements); ++k) {
      const std::size_t i = (k + static_cast<std::size_t>(round)) % std::size(kPlacements);
      char* buffer = region + kPlacements[i];
      std::size_t got = 0;
      readSeconds[i] = readWhole(fd, buffer, got);
      if (got != size) fail("the file changed while it was read");
      writeSeconds[i] = writeOver(out, buffer);
    }
    for (std::size_t i = 0; i < std::size(kPlacements); ++i) {
      reads.seconds[i].push_back(readSeconds[i]);
      reads.ratios[i].push_back(readSeconds[i] / readSeconds[0]);
      writes.seconds[i].push_back(writeSeconds[i]);
      writes.ratios[i].push_back(writeSeconds[i] / writeSeconds[0]);
    }
  }
  std::printf("%d rounds; %zu bytes read in reads of %zu, %zu written in writes of %zu\n", rounds,
              size, kReadSize, kWritten, kWriteSize);
  print("reading the cached file into the buffer:", reads, static_cast<double>(size));
  print("writing the buffer over cached pages:", writes, static_cast<double>(kWritten));
  ::operator delete(region, std::align_val_t{kPage});
  ::close(out);
  ::unlink(scratch.c_str());
  ::close(fd);
  return 0;
}
