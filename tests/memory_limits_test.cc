// The tool under a real memory limit (RLIMIT_DATA, RLIMIT_AS), in small
// steps from where a program of its kind can barely start up to where the
// limit no longer stops it. Each run must end with the file rewritten and
// status 0, or with a failure line, status 255 and the file exactly as it
// was; nothing may be left beside the file, and no run may die of a signal
// (an abort, say, when the exception for memory running out finds no
// memory to live in). Below the least memory in which the tool can start,
// the system's loader refuses to run it (status 127, nothing printed),
// before any of the tool's own code runs. Registered only with
// -DTSUMMARY_LONG_TESTS=ON, under the CTest label "long".

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "fault_fixture.h"

namespace tsummary::tooltest {
namespace {

enum class Limit { data, addressSpace };

const char* nameOf(Limit limit) {
  return limit == Limit::data ? "data limit" : "address-space limit";
}

// Runs `program`, without arguments or output, under `bytes` of `limit`;
// returns its exit status as the shell sees it.
int runProgramUnder(const char* program, Limit limit, unsigned long bytes) {
  pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    int nothing = ::open("/dev/null", O_RDWR);
    ::dup2(nothing, STDOUT_FILENO);
    ::dup2(nothing, STDERR_FILENO);
    struct rlimit noCore = {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    struct rlimit bound = {bytes, bytes};
    if (::setrlimit(limit == Limit::data ? RLIMIT_DATA : RLIMIT_AS, &bound) != 0) ::_exit(126);
    ::execl(program, program, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return waitForTool(child);
}

// The least memory, to the page, in which a C++ program built like the
// tool starts and exits with status 0.
unsigned long leastToStartIn(Limit limit) {
  constexpr unsigned long kPage = 4 << 10;
  unsigned long refused = 0, started = 256ul << 20;
  if (runProgramUnder(EMPTY_PROGRAM, limit, started) != 0) return 0;
  while (started - refused > kPage) {
    unsigned long middle = (refused + started) / 2 / kPage * kPage;
    (runProgramUnder(EMPTY_PROGRAM, limit, middle) == 0 ? started : refused) = middle;
  }
  return started;
}

// Whether `output` ends with the whole lines `last`.
bool endsWithLines(const std::string& output, const std::string& last) {
  return output == last || output.ends_with("\n" + last);
}

// How the runs of one sweep ended.
struct Tally {
  unsigned long firstStarted = 0;  // the least limit the tool ran its own code in
  unsigned long firstRewrote = 0;  // the least limit it rewrote the file in
  int refused = 0;          // the loader refused to start the tool
  int failedAtStart = 0;    // "Error processing" alone: no file was begun
  int failedReading = 0, failedWriting = 0, rewrote = 0;
};

std::ostream& operator<<(std::ostream& out, const Tally& tally) {
  return out << tally.refused << " refused by the loader, then from "
             << (tally.firstStarted >> 10) << " KiB: " << tally.failedAtStart
             << " failed at start, " << tally.failedReading << " failed reading, "
             << tally.failedWriting << " failed writing, " << tally.rewrote
             << " rewrote the file (the first at " << (tally.firstRewrote >> 10) << " KiB)";
}

class MemoryLimitSweep : public FaultTest {
 protected:
  void SetUp() override {
    if (kAddressSanitizer) {
      GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space and owns the "
                      "allocator: the tool cannot run under a memory limit";
    }
    SKIP_IF_LAUNCHED("a memory limit binds the launcher itself, not the tool's own memory");
  }

  // A file of a few rows, and one of several reading chunks, so that both
  // passes need memory of their own.
  static std::string smallFile() {
    return "#Run 7\n#ReactantName A\n#ReactantName B\n0 0 20 8\n0.5 1 12 4\n1.5 2 9 7\n";
  }
  static std::string largeFile() { return simulationOutput(3 << 20); }

  // The limits a sweep runs the tool under.
  struct Steps {
    unsigned long from;
    // Swept at least this far, then on until the file is rewritten.
    unsigned long to = 0;
    unsigned long step = 8 << 10;
    // Beyond this, steps of 32 KiB.
    unsigned long coarseFrom = 256ul << 20;
  };

  void sweep(Limit limit, const std::string& label, const std::string& original,
             const Steps& steps) {
    const std::string rewritten = rewrittenBy(original);
    Tally tally;
    bool rewrote = false;
    for (unsigned long bytes = steps.from; bytes <= steps.to || !rewrote;
         bytes += bytes < steps.coarseFrom ? steps.step : 32 << 10) {
      // The tool needs a few MiB: far more means it never will.
      if (bytes > (32ul << 20)) {
        ADD_FAILURE() << "the file was never rewritten, up to " << (bytes >> 10) << " KiB";
        break;
      }
      rewrote = runAndJudge(limit, bytes, original, rewritten, tally);
    }
    std::cout << "[ limits   ] " << nameOf(limit) << ", " << label << " (" << original.size()
              << " bytes), from " << (steps.from >> 10) << " KiB: " << tally << std::endl;
    EXPECT_GT(tally.rewrote, 0);
    // The limit did stop the tool before there was enough, and the tool said so.
    EXPECT_GT(tally.failedAtStart + tally.failedReading + tally.failedWriting, 0);
    if (original.size() > (1 << 20)) {
      EXPECT_GT(tally.failedReading, 0) << "memory never ran out while reading";
      EXPECT_GT(tally.failedWriting, 0) << "memory never ran out while writing";
    }
  }

  // Runs the tool on run.txt, holding `original`, under `bytes` of `limit`,
  // and judges the outcome. Returns whether the run rewrote the file.
  bool runAndJudge(Limit limit, unsigned long bytes, const std::string& original,
                   const std::string& rewritten, Tally& tally) {
    const std::string what =
        std::string(nameOf(limit)) + " of " + std::to_string(bytes >> 10) + " KiB";
    writeFile(path("run.txt"), original);
    RunOptions options = inDirectory();
    options.discardErrors = true;
    (limit == Limit::data ? options.dataLimit : options.addressSpaceLimit) = bytes;
    ToolRun run = runTool({"run.txt"}, options);
    const std::string after = readFile(path("run.txt"));
    EXPECT_EQ(listDirectory(dir_.path()), Names{"run.txt"}) << what;
    const bool refused = run.exitStatus == 127 && run.output.empty();
    if (!refused && tally.firstStarted == 0) tally.firstStarted = bytes;
    if (run.exitStatus == 0) {
      EXPECT_TRUE(sameBytes(after, rewritten)) << what;
      EXPECT_TRUE(endsWithLines(run.output, "Processing run.txt\n")) << what << ":\n" << run.output;
      if (tally.firstRewrote == 0) tally.firstRewrote = bytes;
      ++tally.rewrote;
      return true;
    }
    EXPECT_TRUE(sameBytes(after, original)) << what;
    if (refused && tally.firstStarted == 0) {
      ++tally.refused;
    } else if (run.exitStatus != 255) {
      ADD_FAILURE() << what << ": exit status " << run.exitStatus
                    << (run.exitStatus > 128 ? std::string(" (") +
                                                   ::strsignal(run.exitStatus - 128) + ")"
                                             : std::string())
                    << (refused ? ", the loader's refusal after a run had started" : "")
                    << ", output:\n" << run.output;
    } else if (run.output == "Error processing run.txt\n") {
      ++tally.failedAtStart;
    } else if (endsWithLines(run.output, "Error reading run.txt.\nError processing run.txt\n")) {
      ++tally.failedReading;
    } else if (endsWithLines(run.output, "Error writing run.txt.\nError processing run.txt\n")) {
      ++tally.failedWriting;
    } else {
      ADD_FAILURE() << what << ": status 255 without its failure line:\n" << run.output;
    }
    return false;
  }
};

// The data limit takes in the heap and every private writable mapping, the
// libraries' own data included: with less than about 200 KiB here, the
// loader cannot start a C++ program at all.
TEST_F(MemoryLimitSweep, UnderADataLimitTheToolFailsCleanlyOrSucceeds) {
  for (const auto& [label, original] :
       {std::pair{"a small file", smallFile()}, std::pair{"a large file", largeFile()}}) {
    sweep(Limit::data, label, original, {.from = 32 << 10, .to = 1 << 20, .coarseFrom = 1 << 20});
  }
}

TEST_F(MemoryLimitSweep, UnderAnAddressSpaceLimitTheToolFailsCleanlyOrSucceeds) {
  const unsigned long least = leastToStartIn(Limit::addressSpace);
  ASSERT_GT(least, 0ul) << EMPTY_PROGRAM << " does not start even in 256 MiB";
  for (const auto& [label, original] :
       {std::pair{"a small file", smallFile()}, std::pair{"a large file", largeFile()}}) {
    sweep(Limit::addressSpace, label, original,
          {.from = least, .to = least + (1 << 20), .coarseFrom = least + (1 << 20)});
  }
}

// The processors the tests may run on.
unsigned testProcessors() {
  cpu_set_t processors;
  if (::sched_getaffinity(0, sizeof processors, &processors) != 0) return 1;
  return static_cast<unsigned>(CPU_COUNT(&processors));
}

// A file of a run meets the memory it would meet alone: whatever the files
// before it took (buffers, the reading threads' stacks and any heap of
// theirs) was given back. So, under the tightest limit at which a file
// large enough for several threads is rewritten alone, found to the page,
// two such files in one call are both rewritten; on 1, 2, 4 and all the
// processors, which decide how many threads read it.
TEST_F(MemoryLimitSweep, AFileOfARunMeetsTheMemoryItWouldMeetAlone) {
  constexpr unsigned long kPage = 4 << 10;
  const std::string original = simulationOutput(16 << 20);
  const std::string rewritten = rewrittenBy(original);
  const unsigned all = testProcessors();
  std::vector<unsigned> processorCounts;
  for (unsigned count : {1u, 2u, 4u}) {
    if (count < all) processorCounts.push_back(count);
  }
  processorCounts.push_back(all);
  for (Limit limit : {Limit::data, Limit::addressSpace}) {
    for (unsigned processors : processorCounts) {
      SCOPED_TRACE(std::string(nameOf(limit)) + " on " + std::to_string(processors) +
                   " processors");
      auto runUnder = [&](const Names& names, unsigned long bytes) {
        for (const std::string& name : names) writeFile(path(name), original);
        RunOptions options = inDirectory();
        options.discardErrors = true;
        options.processors = processors;
        (limit == Limit::data ? options.dataLimit : options.addressSpaceLimit) = bytes;
        return runTool(names, options);
      };
      unsigned long refused = 0, rewrote = 64ul << 20;
      ASSERT_EQ(runUnder({"a.txt"}, rewrote).exitStatus, 0);
      while (rewrote - refused > kPage) {
        const unsigned long middle = (refused + rewrote) / 2 / kPage * kPage;
        (runUnder({"a.txt"}, middle).exitStatus == 0 ? rewrote : refused) = middle;
      }
      std::cout << "[ limits   ] " << nameOf(limit) << ", " << processors
                << " processors: one file is rewritten from " << (rewrote >> 10) << " KiB"
                << std::endl;
      const ToolRun alone = runUnder({"a.txt"}, rewrote);
      EXPECT_EQ(alone.exitStatus, 0) << "the file alone, again:\n" << alone.output;
      const ToolRun both = runUnder({"a.txt", "b.txt"}, rewrote);
      EXPECT_EQ(both.exitStatus, 0) << both.output;
      EXPECT_TRUE(sameBytes(readFile(path("a.txt")), rewritten));
      EXPECT_TRUE(sameBytes(readFile(path("b.txt")), rewritten));
      EXPECT_EQ(listDirectory(dir_.path()), (Names{"a.txt", "b.txt"}));
    }
  }
}

}  // namespace
}  // namespace tsummary::tooltest
