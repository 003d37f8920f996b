#include "summary/read_pass.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "summary/line_splitter.h"
#include "summary/read_part.h"
#include "summary/row_scanner.h"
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

// What a part holds for each reactant: its maxima, the values of the row
// being read and those of its first row.
constexpr std::uint64_t kPartBytesPerReactant = 3 * sizeof(std::int32_t);

// The most that the parts after the first hold for their reactants, all
// together: a file of many reactants is read in fewer parts, so that its
// memory is what one thread needs and a bound that does not grow with the
// processors (this, and a buffer and a stack a thread). A file of up to
// 77,000 reactants is read in as many parts as one of a few; one of
// 200,000 in four. A 70 MiB file of 200,000 reactants (88 rows, cached on
// ext4), whole runs on 15 processors, each part a thread (medians of 5,
// peak RSS):
//   parts            1     2     4    10
//   run s         0.26  0.13  0.10  0.09
//   MiB             15    17    24    43
// Four parts come within a tenth of the time of ten, in half the memory.
constexpr std::uint64_t kLaterPartsBytes = 8 << 20;

// Where the parts after the head begin: given by the caller (those past the
// head), or else parts of about the same length for up to `threads`.
struct PartPlan {
  std::optional<std::span<const std::uint64_t>> starts;
  std::size_t threads = 1;
};

// One part and the thread that reads it, if it has one of its own.
struct PartJob {
  PartReader reader;
  WorkerThread thread;
  bool started = false;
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

// Where the parts begin: the first right after the head, at `rest`, and
// `partCount` of about the same length from there on, each later one at a
// chunk's start, so that each reader hashes whole chunks.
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

// The reading pass: one reading from the file's start on the calling
// thread, which hands the head's lines to its scanner, one at a time, and
// then, once the first row has ended, the chunks to the first part, while
// threads of their own read the later parts.
class ReadingPass {
 public:
  ReadingPass(InputFile& input, Progress& progress, const PartPlan& plan)
      : input_(input), plan_(plan), head_(input, progress) {}

  ReadOutcome run(SummaryState& state) {
    ReadOutcome outcome;
    // The whole file until the head has ended; then the first part's end.
    FileRange range;
    SystemError error = input_.readRange(
        range, input_.chunkBuffer(), InputFile::AfterReading::keepCached, outcome.fingerprint,
        [this, &range](std::uint64_t offset, std::string_view chunk) {
          return onChunk(offset, chunk, range);
        });
    if (!headRead_) {
      // The file failed or ended within its head.
      if (error) {
        head_.stop(error.at(FailedStep::read));
      } else if (!head_.failed() && !head_.readError()) {
        splitter_.finish(head_);
      }
    } else {
      first_.end(error);
      // The calling thread reads any part whose thread could not be started.
      for (std::size_t i = 0; i < laterCount_; ++i) {
        if (!later_[i].started) PartJob::run(&later_[i]);
      }
      for (std::size_t i = 0; i < laterCount_; ++i) later_[i].thread.join();
      for (std::size_t i = 0; i < laterCount_; ++i) {
        if (later_[i].thrown) std::rethrow_exception(later_[i].thrown);
      }
    }
    if (SystemError nameError = head_.readError()) {
      outcome.failure = nameError.at(FailedStep::read);
      return outcome;
    }
    // A file may end inside its comment block; a failure there must stay.
    if (!head_.failed()) head_.finish();
    SummaryPart whole = head_.takePart();
    if (headRead_) whole = combine(std::move(whole), first_.part());
    for (std::size_t i = 0; i < laterCount_ && !whole.failed(); ++i) {
      whole = combine(std::move(whole), later_[i].reader.part());
      outcome.fingerprint.add(later_[i].reader.fingerprint());
    }
    if ((outcome.failure = whole.failure(head_.commentLines()))) return outcome;
    state = std::move(whole).summary(head_.takeReactantNames());
    return outcome;
  }

 private:
  bool onChunk(std::uint64_t offset, std::string_view chunk, FileRange& range) {
    if (headRead_) return first_.onChunk(offset, chunk);
    head_.enterChunk({chunk.data(), offset});
    std::string_view left = chunk;
    std::uint64_t at = offset;
    while (!left.empty()) {
      bool goOn;
      const std::size_t taken = splitter_.feedLine(left, head_, goOn);
      left.remove_prefix(taken);
      at += taken;
      if (!goOn) return false;
      if (head_.pastFirstRow() && !splitter_.inLine()) {
        range.stop = startParts(at);
        return first_.onChunk(offset, chunk);
      }
    }
    return true;
  }

  // Once the head has ended at `rest`: sets the parts up, starts the
  // threads of the later ones and begins the first, on this thread.
  // Returns the first part's end.
  std::uint64_t startParts(std::uint64_t rest) {
    std::vector<std::uint64_t> starts{rest};
    std::size_t threads = plan_.threads;
    if (plan_.starts) {
      for (std::uint64_t start : *plan_.starts) {
        if (start > starts.back()) starts.push_back(start);
      }
    } else {
      const std::uint64_t size = input_.status().size;
      const std::uint64_t worthwhile = size > rest ? (size - rest) / kLeastPartBytes : 0;
      const std::uint64_t perPart = head_.reactantCount() * kPartBytesPerReactant;
      const std::uint64_t affordable = perPart > 0 ? 1 + kLaterPartsBytes / perPart : threads;
      threads = std::max<std::uint64_t>(
          1, std::min<std::uint64_t>({threads, worthwhile, affordable}));
      starts = evenStarts(rest, size, input_.chunkSize(), threads);
    }
    headRead_ = true;
    const std::size_t reactants = head_.reactantCount();
    auto stopOf = [&starts](std::size_t i) {
      return i + 1 < starts.size() ? starts[i + 1] : FileRange::kFileEnd;
    };
    first_.prepare(input_, reactants, rest, stopOf(0));
    laterCount_ = starts.size() - 1;
    if (laterCount_ > 0) later_.reset(new PartJob[laterCount_]);
    for (std::size_t i = 0; i < laterCount_; ++i) {
      later_[i].reader.prepare(input_, reactants, starts[i + 1], stopOf(i + 1));
    }
    // Each later part takes its figures (above) and its buffer here, on
    // this thread, before any thread starts: a reading thread allocates
    // nothing.
    for (std::size_t i = 0; i < laterCount_; ++i) later_[i].reader.takeBuffer();
    for (std::size_t i = 0; i < laterCount_; ++i) {
      later_[i].started = i + 1 < threads && later_[i].reader.ready() &&
                          later_[i].thread.start(&PartJob::run, &later_[i]);
    }
    first_.begin();
    return first_.stop();
  }

  InputFile& input_;
  const PartPlan plan_;
  RowScanner head_;
  LineSplitter splitter_;
  // Set up once the head has ended: the first part, read on this thread,
  // and the later ones.
  bool headRead_ = false;
  PartReader first_;
  std::unique_ptr<PartJob[]> later_;
  std::size_t laterCount_ = 0;
};

}  // namespace

ReadOutcome readSummary(InputFile& input, SummaryState& state, Progress& progress) {
  const std::uint64_t size = input.status().size;
  // A small file, or any file on a single processor, is one part on the
  // calling thread; the size is looked at first, so that reading a small
  // file asks the system nothing more.
  PartPlan plan;
  if (size >= 2 * kLeastPartBytes) {
    plan.threads = std::min<std::uint64_t>(
        {usableProcessors(), kMostThreads, size / kLeastPartBytes});
  }
  return ReadingPass(input, progress, plan).run(state);
}

ReadOutcome readSummary(InputFile& input, SummaryState& state, Progress& progress,
                        std::span<const std::uint64_t> partStarts) {
  return ReadingPass(input, progress, {partStarts, partStarts.size() + 1}).run(state);
}

}  // namespace tsummary
