// tsummary_fsync_cost: what flushing one small file to disk costs here, the
// yardstick for rewriting many small files.
//
//   tsummary_fsync_cost [--count N] [--bytes B] DIR
//
// Repeats, N times (default 200), the safe rewrite of a B-byte file (default
// 16384) in DIR: create a temporary file, write B bytes, fsync it, rename it
// over the file (held open meanwhile), fsync DIR, close the replaced file.
// Prints the medians, in microseconds, as
//   file_fsync_us X     (the fsync of the written file)
//   dir_fsync_us Y      (the fsync of the directory after the rename)
//   free_replaced_us F  (closing the replaced file, which frees it)
//   safe_rewrite_us Z   (the whole sequence, create to that close)
// and removes what it created.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "summary/fd.h"

namespace {

constexpr const char* kTemporaryName = ".fsync-cost.tmp";
constexpr const char* kFileName = "fsync-cost.dat";

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "tsummary_fsync_cost: %s: %s\n", what,
               std::strerror(errno));
  std::exit(1);
}

[[noreturn]] void usage(const char* problem) {
  std::fprintf(stderr,
               "tsummary_fsync_cost: %s\n"
               "usage: tsummary_fsync_cost [--count N] [--bytes B] DIR\n",
               problem);
  std::exit(2);
}

double microseconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::micro>(to - from).count();
}

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  std::size_t middle = samples.size() / 2;
  return samples.size() % 2 == 1
             ? samples[middle]
             : (samples[middle - 1] + samples[middle]) / 2;
}

std::size_t parseCount(const char* text, std::size_t largest) {
  std::string_view view = text;
  std::size_t value = 0;
  auto result = std::from_chars(view.data(), view.data() + view.size(), value);
  if (result.ec != std::errc() || result.ptr != view.data() + view.size() ||
      value == 0 || value > largest) {
    usage("bad number");
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 200;
  std::size_t bytes = 16384;
  const char* directory = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == "--count" && i + 1 < argc) {
      count = parseCount(argv[++i], 1'000'000);
    } else if (argument == "--bytes" && i + 1 < argc) {
      bytes = parseCount(argv[++i], 1u << 30);
    } else if (!argument.starts_with("-") && directory == nullptr) {
      directory = argv[i];
    } else {
      usage("bad arguments");
    }
  }
  if (directory == nullptr) usage("no directory");

  int directoryFd = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directoryFd < 0) fail(directory);

  std::vector<char> content(bytes);
  std::vector<double> fileFsync, directoryFsync, freeing, wholeRewrite;
  // The first rounds warm up the directory and the journal; they are not
  // counted.
  constexpr std::size_t kWarmUp = 5;
  for (std::size_t round = 0; round < count + kWarmUp; ++round) {
    // Different bytes each time, so that nothing can be skipped as unchanged.
    std::fill(content.begin(), content.end(),
              static_cast<char>('a' + round % 26));
    Clock::time_point start = Clock::now();
    int fd = ::openat(directoryFd, kTemporaryName,
                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) fail("create");
    if (tsummary::writeAll(fd, {content.data(), content.size()})) fail("write");
    Clock::time_point written = Clock::now();
    if (::fsync(fd) != 0) fail("fsync of the file");
    Clock::time_point fileSynced = Clock::now();
    if (::close(fd) != 0) fail("close");
    // Held open, as the rewriting tool holds the file it read, so that the
    // replaced file is freed at a moment of its own.
    int replaced = ::openat(directoryFd, kFileName, O_RDONLY | O_CLOEXEC);
    if (::renameat(directoryFd, kTemporaryName, directoryFd, kFileName) != 0) {
      fail("rename");
    }
    Clock::time_point renamed = Clock::now();
    if (::fsync(directoryFd) != 0) fail("fsync of the directory");
    Clock::time_point directorySynced = Clock::now();
    if (replaced >= 0 && ::close(replaced) != 0) fail("close of the replaced file");
    Clock::time_point end = Clock::now();
    if (round < kWarmUp) continue;
    fileFsync.push_back(microseconds(written, fileSynced));
    directoryFsync.push_back(microseconds(renamed, directorySynced));
    freeing.push_back(microseconds(directorySynced, end));
    wholeRewrite.push_back(microseconds(start, end));
  }
  if (::unlinkat(directoryFd, kFileName, 0) != 0) fail("unlink");
  ::close(directoryFd);

  std::printf("file_fsync_us %.1f\n", median(fileFsync));
  std::printf("dir_fsync_us %.1f\n", median(directoryFsync));
  std::printf("free_replaced_us %.1f\n", median(freeing));
  std::printf("safe_rewrite_us %.1f\n", median(wholeRewrite));
  return 0;
}
