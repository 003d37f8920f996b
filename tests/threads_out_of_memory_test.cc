// Memory running out on the threads that read one large file in parts, by
// an allocator preloaded into the tool's process alone (failing_allocator.cc):
// on a worker, on the thread that started it, or on both at the same moment.
// However many threads run out, and in whatever order, the run ends as one
// thread's failure does: the read failure line, status 255, the file as it
// was and nothing beside it; never an abort.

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
class ThreadsOutOfMemory : public FaultTest, public ::testing::WithParamInterface<ToolBuild> {
 protected:
  void SetUp() override {
    if (kAddressSanitizer) {
      GTEST_SKIP() << "a sanitizer's runtime owns the allocator: none can be preloaded";
    }
    SKIP_IF_LAUNCHED("the allocator must be preloaded into the tool's own process");
    if (std::string why = whyNotRunnable(GetParam()); !why.empty()) GTEST_SKIP() << why;
  }

  // Runs the tool on run.txt, holding `original`, with the allocator failing
  // mallocs on `threads`; sets how many it failed.
  ToolRun runFailing(const std::string& original, const std::string& threads, int& failures) {
    writeFile(path("run.txt"), original);
    const std::string report = reports_ / "report";
    std::remove(report.c_str());
    RunOptions options = inDirectory();
    options.build = GetParam();
    options.environment = {
        std::string("LD_PRELOAD=") + FAILING_ALLOCATOR,
        "FAILING_ALLOCATOR_AFTER_OPEN=run.txt",
        "FAILING_ALLOCATOR_ON_THREADS=" + threads,
        "FAILING_ALLOCATOR_REPORT=" + report,
    };
    ToolRun run = runTool({"run.txt"}, options);
    long counted = 0;
    failures = -1;
    std::ifstream(report) >> counted >> failures;
    return run;
  }

  ScratchDirectory reports_;
};

TEST_P(ThreadsOutOfMemory, AnyThreadsRunningOutEndTheRunAsOneDoes) {
  // Large enough to be read in parts, on two threads or more.
  const std::string original = simulationOutput(12 << 20);
  std::string alone;
  for (const auto& [threads, expectedFailures] :
       {std::pair{"worker", 1}, std::pair{"opener", 1}, std::pair{"both", 2}}) {
    SCOPED_TRACE(std::string("failing on ") + threads);
    int failures = 0;
    const ToolRun run = runFailing(original, threads, failures);
    if (failures == 0 && run.exitStatus == 0) {
      GTEST_SKIP() << "the tool read the file on one thread: it has one usable processor here";
    }
    EXPECT_EQ(failures, expectedFailures);
    EXPECT_EQ(run.exitStatus, 255) << run.output;
    EXPECT_TRUE(run.output.ends_with("Error reading run.txt.\nError processing run.txt\n"))
        << run.output;
    EXPECT_TRUE(sameBytes(readFile(path("run.txt")), original));
    EXPECT_EQ(listDirectory(dir_.path()), Names{"run.txt"});
    // The progress lines before the failure, too, are those of one thread.
    if (alone.empty()) alone = run.output;
    EXPECT_EQ(run.output, alone);
  }
}

INSTANTIATE_FOR_EVERY_TOOL_BUILD(ThreadsOutOfMemory);

}  // namespace
}  // namespace tsummary::tooltest
