// What others do in the very moment the new file takes the file's name:
// a writer, a version renamed over it, a second run, a signal. strace holds
// the swap of the names up (before it, or after it and before it is
// settled), and the other party acts then: a certain race, not a lucky one.
// Whoever acted keeps their change, and a run that reports success has its
// summary in the file.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "fault_fixture.h"
#include "syscall_trace.h"
#include "summary/abilities.h"

namespace tsummary::tooltest {
namespace {

class ConcurrentChangeTest : public FaultTest {
 protected:
  void SetUp() override {
    if (kWindowsProgram) GTEST_SKIP() << "strace cannot hold up a Windows program's own calls";
    SKIP_IF_LAUNCHED("strace would hold up the launcher's calls, not the tool's");
    SKIP_UNLESS_STRACE_IS_FOUND();
    if (!kExchangesNames || !kSeesOtherWriters) {
      GTEST_SKIP() << "this build cannot both swap names and keep watch for writers: "
                      "the README's table says what it can lose";
    }
  }
};

TEST_F(ConcurrentChangeTest, WhoeverActsInTheMomentOfTheSwapKeepsTheirChange) {
  const std::string strace = findStrace();
  const std::string original = simulationOutput(64 << 10);
  const std::string rewritten = rewrittenBy(original);
  const std::string other = "#ReactantName B\n0 x 5\n";
  const std::string row = "1000 1 2 3 4\n";
  const std::string run = path("run.txt");
  // Held up before the swap, the other party finds the original under the
  // name; held up after it, the new file, with the original under the
  // temporary name.
  constexpr const char* kBefore = "renameat2:delay_enter=1500000:when=1";
  constexpr const char* kAfter = "renameat2:delay_exit=1500000:when=1";
  int toolPid = 0;
  struct Case {
    const char* what;
    const char* delay;
    std::function<void()> act;  // what the other party does
    int exitStatus;
    std::string line;           // the tool's last lines (lost with a signal)
    std::string left;           // what run.txt then holds
    Names names;                // what the directory then holds
  } cases[] = {
      {"a writer opens the file", kBefore, [&] { appendRow(run, row); }, 255,
       "Error writing run.txt: another process has it open for writing.\n"
       "Error processing run.txt\n",
       original + row, Names{"run.txt"}},
      {"another version is renamed over it", kBefore,
       [&] {
         writeFile(path("other.txt"), other);
         ::rename(path("other.txt").c_str(), run.c_str());
       },
       255,
       "Error writing run.txt: it was replaced or moved while it was being summarised.\n"
       "Error processing run.txt\n",
       other, Names{"run.txt"}},
      {"it is moved away", kBefore,
       [&] { ::rename(run.c_str(), path("moved.txt").c_str()); }, 255,
       "Error writing run.txt: it was replaced or moved while it was being summarised.\n"
       "Error processing run.txt\n",
       "", Names{"moved.txt"}},
      {"a second run rewrites it first", kBefore,
       [&] { EXPECT_EQ(runTool({"run.txt"}, inDirectory()).exitStatus, 0); }, 255,
       "Error writing run.txt: it was replaced or moved while it was being summarised.\n"
       "Error processing run.txt\n",
       rewritten, Names{"run.txt"}},
      {"a writer opens the new file by the name", kAfter, [&] { appendRow(run, row); }, 0,
       "Processing run.txt\n", rewritten + row, Names{"run.txt"}},
      {"a termination signal comes", kAfter, [&] { ::kill(toolPid, SIGTERM); },
       128 + SIGTERM, "", original, Names{"run.txt"}},
  };
  for (const Case& c : cases) {
    writeFile(run, original);
    const unsigned long originalNumber = fileNumberOf(run);
    const std::string trace = path("../trace-" + std::to_string(::getpid()) + ".log");
    RunOptions options = inDirectory();
    options.runUnder = straceCommand(strace, trace, c.delay);
    ToolRun result;
    std::thread tool([&] { result = runTool({"run.txt"}, options); });
    // The tool watches both files just before the swap: the original since
    // the last look, the new one from the moment before the swap.
    const bool watching = waitFor([&] {
      int held = 0;
      std::tie(toolPid, held) = leaseHolderOf(originalNumber);
      return held == 2;
    });
    const bool swapped =
        watching && (c.delay == kBefore ||
                     waitFor([&] { return fileNumberOf(run) != originalNumber; }));
    // A writer waits while the tool watches: it acts beside it.
    std::thread other;
    if (swapped) other = std::thread(c.act);
    tool.join();
    if (other.joinable()) other.join();
    const std::vector<TracedCall> calls = readTrace(trace);
    std::remove(trace.c_str());
    SKIP_IF_NOTHING_WAS_TRACED(calls);
    ASSERT_TRUE(watching) << c.what << ": the tool never watched both files: "
                          << result.output;
    ASSERT_TRUE(swapped) << c.what << ": the names were never swapped: " << result.output;
    EXPECT_EQ(result.exitStatus, c.exitStatus) << c.what << ": " << result.output;
    EXPECT_TRUE(result.output.ends_with(c.line)) << c.what << ": " << result.output;
    if (!c.left.empty()) {
      EXPECT_TRUE(sameBytes(readFile(run), c.left)) << c.what;
    }
    EXPECT_EQ(listDirectory(dir_.path()), c.names) << c.what;
    for (const std::string& name : listDirectory(dir_.path())) {
      std::remove(path(name).c_str());
    }
  }
}

}  // namespace
}  // namespace tsummary::tooltest
