// Memory on the threads that read one large file in parts, seen by an
// allocator preloaded into the tool's process alone (failing_allocator.cc).
// The reading threads allocate and free nothing: what they need is taken
// for them before they start, so that none gets a heap of the C library's
// own, which would stay mapped for the files after it. So memory cannot
// run out while they read; where it can, before, the allocation sweeps
// fail each allocation in turn.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "fault_fixture.h"
#include "tool_runner.h"

namespace tsummary::tooltest {
namespace {

// Run against the tool as built and against a build that sees 128
// processors, which reads on several threads even on a machine of one.
class ReadingThreads : public FaultTest, public ::testing::WithParamInterface<ToolBuild> {
 protected:
  void SetUp() override {
    if (kAddressSanitizer) {
      GTEST_SKIP() << "a sanitizer's runtime owns the allocator: none can be preloaded";
    }
    SKIP_IF_LAUNCHED("the allocator must be preloaded into the tool's own process");
    if (std::string why = whyNotRunnable(GetParam()); !why.empty()) GTEST_SKIP() << why;
  }

  // What the allocator saw of a run.
  struct Seen {
    long workerCalls = -1;
    long threadsStarted = -1;
  };

  // Runs the tool on run.txt, holding `original`, with the allocator
  // watching; sets what it saw.
  ToolRun runWatched(const std::string& original, Seen& seen) {
    writeFile(path("run.txt"), original);
    const std::string report = reports_ / "report";
    std::remove(report.c_str());
    RunOptions options = inDirectory();
    options.build = GetParam();
    options.environment = {
        std::string("LD_PRELOAD=") + FAILING_ALLOCATOR,
        "FAILING_ALLOCATOR_AFTER_OPEN=run.txt",
        "FAILING_ALLOCATOR_REPORT=" + report,
    };
    ToolRun run = runTool({"run.txt"}, options);
    long counted = 0, failures = 0;
    seen = Seen();
    std::ifstream(report) >> counted >> failures >> seen.workerCalls >> seen.threadsStarted;
    return run;
  }

  // Large enough to be read in parts, on two threads or more.
  const std::string original_ = simulationOutput(12 << 20);
  ScratchDirectory reports_;
};

TEST_P(ReadingThreads, ReadingThreadsAllocateAndFreeNothing) {
  Seen seen;
  const ToolRun run = runWatched(original_, seen);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_TRUE(sameBytes(readFile(path("run.txt")), rewrittenBy(original_)));
  ASSERT_GE(seen.threadsStarted, 0) << "no report from the allocator";
  if (seen.threadsStarted == 0) {
    GTEST_SKIP() << "the tool read the file on one thread: it has one usable processor here";
  }
  EXPECT_EQ(seen.workerCalls, 0) << "calls to allocate or free on " << seen.threadsStarted
                                 << " reading threads";
}

INSTANTIATE_FOR_EVERY_TOOL_BUILD(ReadingThreads);

}  // namespace
}  // namespace tsummary::tooltest
