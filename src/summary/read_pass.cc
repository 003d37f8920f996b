#include "summary/read_pass.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "summary/read_part.h"
#include "summary/row_scanner.h"
#include "summary/summary_state.h"
#include "summary/usable_processors.h"
#include "summary/worker_thread.h"

namespace tsummary {
namespace {

// Below this many bytes a part costs more to start than it saves.
constexpr std::uint64_t kLeastPartBytes = 4 << 20;

// The most threads a file is read on, however many processors there are:
// each holds a chunk's buffer, and past this many the whole run gains
// nothing. On 15 processors, 1 GiB in tmpfs, one thread per processor:
// whole runs pinned to N of them (median seconds, peak RSS), and the pass
// in-process on N threads:
//   N         1     2     4     6     8    10    12    15
//   run s  1.62  1.49  1.19  1.13  1.09  1.05  1.08  1.10
//   MiB     5.8   6.0   7.8   9.8  11.7  13.8  15.8  18.6
//   GB/s   1.59  2.55  4.36  6.42  7.89  9.65  11.5  13.8
// Whole runs against 15 threads, interleaved (medians of the ratios, two
// sessions): 10 threads 1.01x and 1.02x, 8 threads 1.04x and 1.08x, where
// the same binary against itself gave 0.97x to 1.07x. With the buffers
// aligned for the kernel's copy: 10 threads 1.03x (0.93x to 1.11x), 8
// threads 1.03x (1.01x to 1.15x), the same binary 1.00x (0.94x to 1.05x).
constexpr std::uint64_t kMostThreads = 10;

// One part and the thread that reads it, if it has one of its own.
struct PartJob {
  PartReader reader;
  WorkerThread thread;
  std::exception_ptr thrown;

  static void run(void* job) {
    auto& self = *static_cast<PartJob*>(job);
    // An exception must not end the thread: the caller rethrows it.
    try {
      self.reader.read();
    } catch (...) {
      self.thrown = std::current_exception();
    }
  }
};

// Reads the file from its start up to the end of its first data row; stops
// there, with `rest` the offset of the next line, unless the file ends
// first, a row fails or a name cannot be read back. False when a read
// failed, which `outcome` then holds.
bool readHead(InputFile& input, RowScanner& scanner, LineSplitter& splitter,
              ReadOutcome& outcome, std::optional<std::uint64_t>& rest) {
  std::uint64_t chunkOffset = 0;
  auto onChunk = [&](std::string_view chunk) {
    scanner.enterChunk({chunk.data(), chunkOffset});
    std::uint64_t at = chunkOffset;
    chunkOffset += chunk.size();
    while (!chunk.empty()) {
      bool goOn;
      const std::size_t taken = splitter.feedLine(chunk, scanner, goOn);
      chunk.remove_prefix(taken);
      at += taken;
      if (!goOn) return false;
      if (scanner.pastFirstRow() && !splitter.inLine()) {
        rest = at;
        return false;
      }
    }
    return true;
  };
  if (SystemError error = input.readAll(InputFile::AfterReading::keepCached,
                                        outcome.fingerprint, onChunk)) {
    outcome.failure = error.at(FailedStep::read);
    return false;
  }
  return true;
}

// Where the parts of the rest of the file begin: `partCount` of about the
// same length, from `rest` on, each later one at a chunk's start, so that
// each reader hashes whole chunks.
std::vector<std::uint64_t> evenStarts(std::uint64_t rest, std::uint64_t size,
                                      std::size_t chunkSize, std::size_t partCount) {
  std::vector<std::uint64_t> starts{rest};
  for (std::size_t i = 1; i < partCount; ++i) {
    std::uint64_t start = rest + (size - rest) / partCount * i;
    start -= start % chunkSize;
    if (start > starts.back()) starts.push_back(start);
  }
  return starts;
}

// The reading on the calling thread alone.
ReadOutcome readWhole(InputFile& input, SummaryState& state, Progress& progress) {
  ReadOutcome outcome;
  RowScanner scanner(input, progress);
  LineSplitter splitter;
  std::uint64_t chunkOffset = 0;
  auto onChunk = [&](std::string_view chunk) {
    scanner.enterChunk({chunk.data(), chunkOffset});
    chunkOffset += chunk.size();
    return feedChunk(chunk, splitter, scanner);
  };
  if (SystemError error = input.readAll(InputFile::AfterReading::keepCached,
                                        outcome.fingerprint, onChunk)) {
    outcome.failure = error.at(FailedStep::read);
    return outcome;
  }
  if (!scanner.failed() && !scanner.readError()) splitter.finish(scanner);
  if (SystemError error = scanner.readError()) {
    outcome.failure = error.at(FailedStep::read);
    return outcome;
  }
  if ((outcome.failure = scanner.failure())) return outcome;
  scanner.finish();
  state = scanner.summary();
  return outcome;
}

// The head of the file on the calling thread, then the rest in parts on up
// to `threads` threads: parts of about the same length, or with `starts`
// given, parts beginning there (those past the first row; the first part
// begins right after it).
ReadOutcome readInParts(InputFile& input, SummaryState& state, Progress& progress,
                        std::optional<std::span<const std::uint64_t>> starts,
                        std::size_t threads) {
  ReadOutcome outcome;
  RowScanner scanner(input, progress);
  LineSplitter splitter;
  std::optional<std::uint64_t> rest;
  if (!readHead(input, scanner, splitter, outcome, rest)) return outcome;
  if (!rest) {
    // The file ended within its comment block or its first row.
    if (!scanner.failed() && !scanner.readError()) splitter.finish(scanner);
  }
  if (SystemError error = scanner.readError()) {
    outcome.failure = error.at(FailedStep::read);
    return outcome;
  }
  if ((outcome.failure = scanner.failure())) return outcome;
  if (!rest) {
    scanner.finish();
    state = scanner.summary();
    return outcome;
  }

  std::vector<std::uint64_t> partStarts{*rest};
  if (starts) {
    for (std::uint64_t start : *starts) {
      if (start > partStarts.back()) partStarts.push_back(start);
    }
  } else {
    const std::uint64_t size = input.status().size;
    const std::uint64_t worthwhile = size > *rest ? (size - *rest) / kLeastPartBytes : 0;
    threads = std::max<std::uint64_t>(1, std::min<std::uint64_t>(threads, worthwhile));
    partStarts = evenStarts(*rest, size, input.chunkSize(), threads);
  }
  const std::size_t partCount = partStarts.size();
  std::unique_ptr<PartJob[]> jobs(new PartJob[partCount]);
  // Each part hashes the chunks that begin within it; the head hashed those
  // it read, which all begin before the first part.
  const std::uint64_t unbounded = ~std::uint64_t{0};
  for (std::size_t i = 0; i < partCount; ++i) {
    jobs[i].reader.prepare(input, scanner.reactantCount(), partStarts[i],
                           i + 1 < partCount ? partStarts[i + 1] : unbounded);
  }
  // The calling thread reads the first part, and any whose thread could
  // not be started.
  std::vector<bool> started(partCount, false);
  for (std::size_t i = 1; i < partCount && i < threads; ++i) {
    started[i] = jobs[i].reader.ready() && jobs[i].thread.start(&PartJob::run, &jobs[i]);
  }
  for (std::size_t i = 0; i < partCount; ++i) {
    if (!started[i]) PartJob::run(&jobs[i]);
  }
  for (std::size_t i = 0; i < partCount; ++i) jobs[i].thread.join();
  for (std::size_t i = 0; i < partCount; ++i) {
    if (jobs[i].thrown) std::rethrow_exception(jobs[i].thrown);
  }

  SummaryPart whole = scanner.takePart();
  for (std::size_t i = 0; i < partCount && !whole.failed(); ++i) {
    whole = combine(std::move(whole), jobs[i].reader.part());
    outcome.fingerprint.add(jobs[i].reader.fingerprint());
  }
  if ((outcome.failure = whole.failure(scanner.commentLines()))) return outcome;
  state = std::move(whole).summary(scanner.takeReactantNames());
  return outcome;
}

}  // namespace

ReadOutcome readSummary(InputFile& input, SummaryState& state, Progress& progress) {
  const std::uint64_t size = input.status().size;
  // A small file, or any file on a single processor, is read on the calling
  // thread alone; the size is looked at first, so that reading a small file
  // asks the system nothing more.
  if (size < 2 * kLeastPartBytes) return readWhole(input, state, progress);
  const std::size_t threads = std::min<std::uint64_t>(
      {usableProcessors(), kMostThreads, size / kLeastPartBytes});
  if (threads <= 1) return readWhole(input, state, progress);
  return readInParts(input, state, progress, std::nullopt, threads);
}

ReadOutcome readSummary(InputFile& input, SummaryState& state, Progress& progress,
                        std::span<const std::uint64_t> partStarts) {
  return readInParts(input, state, progress, partStarts, partStarts.size() + 1);
}

}  // namespace tsummary
