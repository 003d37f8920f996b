// Every system call the tool makes from its first look at the file on fails
// in turn, once with each error that call can really give, by strace's
// tampering; see failure_sweep.h for what each run must show. Beside the
// sweeps, one call that only a file with a long name sees is failed on its
// own. Registered only with -DTSUMMARY_LONG_TESTS=ON, under the CTest label
// "long".

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "failure_sweep.h"
#include "syscall_failures.h"
#include "syscall_trace.h"

namespace tsummary::tooltest {
namespace {

class SystemCallSweep : public FailureSweep {
 protected:
  void SetUp() override {
    FailureSweep::SetUp();
    if (IsSkipped()) return;
    SKIP_UNLESS_STRACE_IS_FOUND();
    strace_ = findStrace();
  }

  /// Runs the tool on the restored file under strace, failing `failure`
  /// ("pread64:error=EIO:when=5") if given; returns the calls traced.
  std::vector<TracedCall> tracedRun(const std::string& failure, ToolRun& run) {
    restoreFile();
    std::string traceFile = traces_ / "trace";
    std::remove(traceFile.c_str());
    RunOptions options = inDirectory();
    options.runUnder = straceCommand(strace_, traceFile, failure);
    run = runTool({kSweptName}, options);
    return readTrace(traceFile);
  }

  std::string strace_;
  ScratchDirectory traces_;
};

TEST_P(SystemCallSweep, EachCallFailsInTurn) {
  ToolRun counted;
  std::vector<TracedCall> calls = tracedRun("", counted);
  SKIP_IF_NOTHING_WAS_TRACED(calls);
  ASSERT_EQ(counted.exitStatus, 0) << counted.output;
  ASSERT_TRUE(sameBytes(readFile(sweptPath()), rewritten_));
  std::vector<FailureCall> points = callsToFail(calls, kSweptName);
  ASSERT_FALSE(points.empty());

  Tally tally;
  for (const FailureCall& point : points) {
    ++tally.calls[point.call.name];
    for (const std::string& error : errorsFor(point.call)) {
      Expectation expected = expectationFor(point, error);
      ToolRun run;
      std::vector<TracedCall> traced =
          tracedRun(point.call.name + ":error=" + error +
                        ":when=" + std::to_string(point.call.occurrence),
                    run);
      // Every run must make the same calls, or the sweep misses some.
      auto injected = std::find_if(traced.begin(), traced.end(),
                                   [](const TracedCall& call) { return call.injected; });
      EXPECT_TRUE(injected != traced.end() && injected->name == point.call.name)
          << expected.what << ": the call was not reached";
      judge(run, expected, tally);
      ++tally.points[point.call.name];
    }
  }
  report("system calls from the first look at the file on", tally);
}

// From the making of the temporary file on, each call fails in turn, and
// every later call of its kind with it, as on a disk or a server that has
// begun to fail: the file is old or new, and whatever stays beside it is
// named by the failure line, whichever call it was that could not remove
// it.
TEST_P(SystemCallSweep, EveryCallFailingFromThenOnLeavesNothingUnnamed) {
  ToolRun counted;
  std::vector<TracedCall> calls = tracedRun("", counted);
  SKIP_IF_NOTHING_WAS_TRACED(calls);
  ASSERT_EQ(counted.exitStatus, 0) << counted.output;
  std::vector<FailureCall> points = callsToFail(calls, kSweptName);
  auto made = std::find_if(points.begin(), points.end(), [](const FailureCall& point) {
    return point.role == Role::temporary && point.call.name != "openat";
  });
  ASSERT_NE(made, points.end()) << "no call on the temporary file was traced";

  Tally tally;
  for (auto at = made; at != points.end(); ++at) {
    const FailureCall& point = *at;
    const std::string& name = point.call.name;
    // The allocator cannot go on without memory calls, and an interrupted
    // call that is always interrupted is retried for ever.
    if (name == "mmap" || name == "mremap" || name == "munmap") continue;
    std::vector<std::string> errors = errorsFor(point.call);
    std::erase(errors, "EINTR");
    if (errors.empty()) continue;
    const std::string& error = errors.front();
    Expectation expected = expectationFor(point, error);
    expected.what += ", and every later " + name;
    expected.message = "";
    expected.mustSucceed = false;
    expected.attributeMayGo = expected.attributeMayGo || name == "fgetxattr" ||
                              name == "fsetxattr" || name == "flistxattr";
    // Standard output is written with the same call.
    expected.outputMayBeLost = expected.outputMayBeLost || name == "write";
    expected.leftoverNamed = true;
    ToolRun run;
    tracedRun(name + ":error=" + error + ":when=" + std::to_string(point.call.occurrence) + "+",
              run);
    judge(run, expected, tally);
    ++tally.calls[name];
    ++tally.points[name];
  }
  report("calls from the temporary file's on, each with every later one of its kind,", tally);
}

// A name too long to keep while its line is read is read back from the
// file once the line is over: a failure of that read is a read failure like
// any other, and the file stays as it was.
TEST_F(FaultTest, AFailedReadingBackOfANameLeavesTheFileAsItWas) {
  SKIP_IF_LAUNCHED("the failure would hit the launcher's own reads, not the tool's");
  SKIP_UNLESS_STRACE_IS_FOUND();
  const std::string strace = findStrace();
  const std::string declaration = "#ReactantName";
  const std::string original =
      declaration + " " + std::string(256 << 10, 'a') + "\n0 0 1\n1 0 2\n";
  ScratchDirectory traces;
  const std::string traceFile = traces / "trace";
  auto tracedRun = [&](const std::string& failure) {
    writeFile(path("run.txt"), original);
    RunOptions options = inDirectory();
    options.runUnder = straceCommand(strace, traceFile, failure);
    ToolRun run = runTool({"run.txt"}, options);
    return std::pair(run, readTrace(traceFile));
  };
  auto [counted, calls] = tracedRun("");
  SKIP_IF_NOTHING_WAS_TRACED(calls);
  ASSERT_EQ(counted.exitStatus, 0) << counted.output;
  // The name's first byte is its space.
  const std::string atTheName = ", " + std::to_string(declaration.size());
  auto readBack = std::find_if(calls.begin(), calls.end(), [&](const TracedCall& call) {
    return call.name == "pread64" && call.arguments.ends_with(atTheName);
  });
  ASSERT_NE(readBack, calls.end()) << "the name was not read back";

  auto [failed, traced] =
      tracedRun("pread64:error=EIO:when=" + std::to_string(readBack->occurrence));
  ASSERT_TRUE(std::any_of(traced.begin(), traced.end(), [&](const TracedCall& call) {
    return call.injected && call.arguments.ends_with(atTheName);
  })) << "the failure missed the reading back";
  EXPECT_EQ(failed.exitStatus, 255);
  EXPECT_TRUE(failed.output.ends_with("Error reading run.txt.\nError processing run.txt\n"))
      << failed.output;
  EXPECT_TRUE(sameBytes(readFile(path("run.txt")), original));
  EXPECT_EQ(listDirectory(dir_.path()), Names{"run.txt"});
}

INSTANTIATE_TEST_SUITE_P(, SystemCallSweep, ::testing::ValuesIn(kSweepFiles),
                         [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace tsummary::tooltest
