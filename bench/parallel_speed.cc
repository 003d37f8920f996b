// Times the reading pass over one file that is already in the page cache,
// in this process, on one thread and on several, in interleaved rounds so
// that the machine's other load falls on every variant alike, and prints
// each variant's best and median time and its speed against one thread,
// and the processor time it took: on a busy machine the threads wait for a
// processor, and the processor time tells whether splitting costs work.
//
// usage: tsummary_parallel_speed FILE [ROUNDS [THREADS,...]]
// THREADS lists the thread counts to time (by default 1, 2 and every usable
// processor); the pass as it chooses is always timed last. Keep FILE on a
// memory file system (/dev/shm) so that no round waits for the disk.

#include <time.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "summary/input_file.h"
#include "summary/read_pass.h"
#include "summary/usable_processors.h"

namespace {

// Parts of about the same length, each beginning at a chunk's start, as the
// reading pass places them itself.
std::vector<std::uint64_t> evenStarts(const tsummary::InputFile& input, unsigned parts) {
  std::vector<std::uint64_t> starts;
  const std::uint64_t size = input.status().size;
  for (unsigned i = 1; i < parts; ++i) {
    std::uint64_t start = size / parts * i;
    starts.push_back(start - start % input.chunkSize());
  }
  return starts;
}

// "1,2,8": the counts, each at least 1; empty when the list cannot be read.
std::vector<unsigned> threadCounts(std::string_view list) {
  std::vector<unsigned> counts;
  while (!list.empty()) {
    unsigned count = 0;
    auto [end, error] = std::from_chars(list.data(), list.data() + list.size(), count);
    if (error != std::errc() || count == 0) return {};
    counts.push_back(count);
    list.remove_prefix(static_cast<std::size_t>(end - list.data()));
    if (!list.empty() && list.front() != ',') return {};
    if (!list.empty()) list.remove_prefix(1);
  }
  return counts;
}

double processorSeconds() {
  timespec now;
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: tsummary_parallel_speed FILE [ROUNDS [THREADS,...]]\n");
    return 2;
  }
  const int rounds = argc >= 3 ? std::atoi(argv[2]) : 5;
  tsummary::InputFile input;
  if (input.open(argv[1])) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  struct Variant {
    std::string name;
    unsigned threads;  // 0: as the reading pass chooses
    std::vector<double> seconds;
    std::vector<double> processorSeconds;
  };
  const unsigned usable = tsummary::usableProcessors();
  std::vector<unsigned> counts = {1, 2};
  if (usable > 2) counts.push_back(usable);
  if (argc == 4) counts = threadCounts(argv[3]);
  if (counts.empty() || rounds < 1) {
    std::fprintf(stderr, "tsummary_parallel_speed: no rounds or no thread counts\n");
    return 2;
  }
  std::vector<Variant> variants;
  for (unsigned count : counts) {
    variants.push_back(
        {std::to_string(count) + (count == 1 ? " thread" : " threads"), count, {}, {}});
  }
  variants.push_back({"as chosen (" + std::to_string(usable) + " usable)", 0, {}, {}});

  tsummary::Fingerprint expected;
  for (int round = 0; round < rounds; ++round) {
    // Each round starts from the next variant, so that every variant takes
    // every place in a round in turn.
    for (std::size_t i = 0; i < variants.size(); ++i) {
      Variant& variant = variants[(static_cast<std::size_t>(round) + i) % variants.size()];
      tsummary::SummaryState state;
      tsummary::SilentProgress progress;
      const double processorStart = processorSeconds();
      const auto start = std::chrono::steady_clock::now();
      tsummary::ReadOutcome outcome =
          variant.threads == 0
              ? tsummary::readSummary(input, state, progress)
              : tsummary::readSummary(input, state, progress, evenStarts(input, variant.threads));
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      if (outcome.failure) {
        std::fprintf(stderr, "the reading pass failed\n");
        return 1;
      }
      // Every variant must have seen the same bytes.
      if (expected.size == 0) expected = outcome.fingerprint;
      if (!(outcome.fingerprint == expected)) {
        std::fprintf(stderr, "%s: another fingerprint\n", variant.name.c_str());
        return 1;
      }
      variant.seconds.push_back(took.count());
      variant.processorSeconds.push_back(processorSeconds() - processorStart);
    }
  }
  const double size = static_cast<double>(input.status().size);
  double first = 0;
  for (Variant& variant : variants) {
    std::sort(variant.seconds.begin(), variant.seconds.end());
    const double best = variant.seconds.front();
    const double median = variant.seconds[variant.seconds.size() / 2];
    std::sort(variant.processorSeconds.begin(), variant.processorSeconds.end());
    const double processor = variant.processorSeconds[variant.processorSeconds.size() / 2];
    if (first == 0) first = median;
    std::printf("%-22s best %7.3f s  median %7.3f s  %6.2f GB/s  x%.2f against %s"
                "  processor %7.3f s\n",
                variant.name.c_str(), best, median, size / median / 1e9, first / median,
                variants.front().name.c_str(), processor);
  }
  return 0;
}
