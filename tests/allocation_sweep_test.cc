// Every allocation the tool makes from its first open of the file on fails
// in turn, by an allocator preloaded into the tool's process alone
// (failing_allocator.cc); see failure_sweep.h for what each run must show.
// Registered only with -DTSUMMARY_LONG_TESTS=ON, under the CTest label
// "long".

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "failure_sweep.h"

namespace tsummary::tooltest {
namespace {

class AllocationSweep : public FailureSweep {
 protected:
  /// Runs the tool on the restored file with the failing allocator, failing
  /// allocation `failAt` (0: none). Returns how many allocations it counted
  /// and sets `failed` if it failed one, as it reports at a normal exit;
  /// without a report, -1.
  int allocatorRun(int failAt, ToolRun& run, bool& failed) {
    restoreFile();
    std::string reportFile = reports_ / "report";
    std::remove(reportFile.c_str());
    RunOptions options = inDirectory();
    options.environment = {
        std::string("LD_PRELOAD=") + FAILING_ALLOCATOR,
        "FAILING_ALLOCATOR_AFTER_OPEN=" + kSweptName,
        "FAILING_ALLOCATOR_FAIL=" + std::to_string(failAt),
        "FAILING_ALLOCATOR_REPORT=" + reportFile,
    };
    run = runTool({kSweptName}, options);
    int count = -1, failedFlag = 0;
    std::ifstream(reportFile) >> count >> failedFlag;
    failed = failedFlag == 1;
    return count;
  }

  ScratchDirectory reports_;
};

TEST_P(AllocationSweep, EachAllocationFailsInTurn) {
  ToolRun counted;
  bool failed = false;
  int allocations = allocatorRun(0, counted, failed);
  ASSERT_EQ(counted.exitStatus, 0) << counted.output;
  ASSERT_TRUE(sameBytes(readFile(sweptPath()), rewritten_));
  // None counted means the allocator never saw the file opened.
  ASSERT_GT(allocations, 0);

  Tally tally;
  for (int failAt = 1; failAt <= allocations; ++failAt) {
    Expectation expected;
    expected.what =
        "allocation " + std::to_string(failAt) + " of " + std::to_string(allocations);
    ToolRun run;
    // Without a report the run ended abnormally, which judge() flags.
    if (allocatorRun(failAt, run, failed) >= 0) {
      EXPECT_TRUE(failed) << expected.what << ": never made";
    }
    judge(run, expected, tally);
    ++tally.calls["allocation"];
    ++tally.points["allocation"];
  }
  report("allocations from the first open of the file on", tally);
}

INSTANTIATE_TEST_SUITE_P(, AllocationSweep, ::testing::ValuesIn(kSweepFiles),
                         [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace tsummary::tooltest
