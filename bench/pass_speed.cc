// Times the tool's two passes over one file that is already in the page
// cache, in this process: the reading pass (the figures) and the write-back
// (the rewritten bytes, sent to /dev/null). A whole run also waits for the
// disk; this shows what the processor costs per byte. The reading pass is
// timed with the plain-row reader the tool would choose, then with each one
// this processor can run (readingPass/portable, .../SSE2, ...).
//
// usage: tsummary_pass_speed FILE [--benchmark_... options]
// Keep FILE on a memory file system (/dev/shm): the write-back drops the
// input's cached pages elsewhere, and every later round would read the disk.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "summary/input_file.h"
#include "summary/plain_row_paths.h"
#include "summary/read_pass.h"
#include "summary/summary_pass.h"
#include "summary/write_back.h"

namespace {

std::string inputPath;

bool openInput(tsummary::InputFile& input, benchmark::State& state) {
  if (!input.open(inputPath)) return true;
  state.SkipWithError("cannot open the input");
  return false;
}

void readingPass(benchmark::State& state) {
  tsummary::InputFile input;
  if (!openInput(input, state)) return;
  for (auto _ : state) {
    tsummary::SummaryState summary;
    tsummary::SilentProgress progress;
    tsummary::ReadOutcome outcome = tsummary::readSummary(input, summary, progress);
    if (outcome.failure) {
      state.SkipWithError("the reading pass failed");
      break;
    }
    benchmark::DoNotOptimize(summary);
  }
  state.SetBytesProcessed(state.iterations() * input.status().size);
}

void writeBack(benchmark::State& state) {
  tsummary::InputFile input;
  if (!openInput(input, state)) return;
  tsummary::SummaryState summary;
  tsummary::SilentProgress progress;
  tsummary::ReadOutcome read = tsummary::readSummary(input, summary, progress);
  int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (auto _ : state) {
    if (tsummary::writeBack(
            input, read.fingerprint, [](const auto& write) { write("#\r\n"); }, sink)) {
      state.SkipWithError("the write-back failed");
      break;
    }
  }
  ::close(sink);
  state.SetBytesProcessed(state.iterations() * input.status().size);
}

void readingPassThrough(benchmark::State& state, tsummary::PlainRowReader reader) {
  tsummary::choosePlainRowReaderForTesting(reader);
  readingPass(state);
  tsummary::choosePlainRowReaderForTesting(nullptr);
}

BENCHMARK(readingPass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(writeBack)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: tsummary_pass_speed FILE [--benchmark_...]\n");
    return 2;
  }
  inputPath = argv[1];
  for (tsummary::PlainRowPath path : tsummary::kPlainRowPaths) {
    if (tsummary::PlainRowReader reader = tsummary::plainRowReader(path)) {
      benchmark::RegisterBenchmark(
          (std::string("readingPass/") + tsummary::plainRowPathName(path)).c_str(),
          readingPassThrough, reader)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
