// What others do in the very moment the new file takes the file's name:
// a writer, a version renamed over it, a second run, a signal. strace stops
// the tool at the swap of the names (just before it, or just after it and
// before it is settled), and the other party acts then: a certain race, not
// a lucky one.
// Whoever acted keeps their change, and a run that reports success has its
// summary in the file.

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fault_fixture.h"
#include "syscall_trace.h"
#include "summary/abilities.h"

namespace tsummary::tooltest {
namespace {

// Where a case runs: a fresh directory for each, holding run.txt with the
// given content; empty if it cannot be had.
using Place = std::function<std::string(const std::string& content)>;

class ConcurrentChangeTest : public FaultTest {
 protected:
  void SetUp() override {
    if (kWindowsProgram) GTEST_SKIP() << "strace cannot hold up a Windows program's own calls";
    SKIP_IF_LAUNCHED("strace would hold up the launcher's calls, not the tool's");
    SKIP_UNLESS_STRACE_IS_FOUND();
    if (!kExchangesNames || !kSeesOtherWriters) {
      GTEST_SKIP() << "this build cannot both swap names and keep watch for writers: "
                      "doc/safety.md's table says what it can lose";
    }
  }

  void TearDown() override {
    for (const std::string& mount : mounts_) ::umount2(mount.c_str(), MNT_DETACH);
  }

  // A directory of its own for each case, beside the others.
  std::string freshDirectory() {
    const std::string directory = path("case-" + std::to_string(++cases_));
    EXPECT_EQ(::mkdir(directory.c_str(), 0755), 0);
    return directory;
  }

  // The merged directory of a fresh overlay whose lower layer holds
  // `lowerContent` as run.txt; empty where no overlay can be mounted.
  std::string freshOverlay(const std::string& lowerContent) {
    const std::string layers = freshDirectory();
    for (const char* layer : {"/lower", "/upper", "/work", "/merged"}) {
      EXPECT_EQ(::mkdir((layers + layer).c_str(), 0755), 0);
    }
    writeFile(layers + "/lower/run.txt", lowerContent);
    const std::string options = "lowerdir=" + layers + "/lower,upperdir=" + layers +
                                "/upper,workdir=" + layers + "/work";
    const std::string merged = layers + "/merged";
    if (::mount("tsummary-test", merged.c_str(), "overlay", 0, options.c_str()) != 0) return "";
    mounts_.push_back(merged);
    return merged;
  }

  // Runs the tool on run.txt in a fresh directory from `place` for each of
  // the cases below, holding it up at the swap while another party acts.
  void raceEachWay(const Place& place);

 private:
  int cases_ = 0;
  std::vector<std::string> mounts_;
};

// Whether `call` swaps the two names.
bool isSwap(const TracedCall& call) {
  return call.name == "renameat2" && call.arguments.find("RENAME_EXCHANGE") != std::string::npos;
}

// Starts `act` beside the held tool `toolPid`, and returns once it is done
// or waits for the tool's lease, as a writer does; the thread is joined
// once the tool has gone on.
std::thread actBeside(const std::function<void()>& act, int toolPid) {
  auto acted = std::make_shared<std::atomic<bool>>(false);
  std::thread other([act, acted] {
    act();
    *acted = true;
  });
  EXPECT_TRUE(waitFor([&] { return *acted || aLeaseOfIsBreaking(toolPid); }))
      << "the other party neither acted nor waited";
  return other;
}

void ConcurrentChangeTest::raceEachWay(const Place& place) {
  const std::string strace = findStrace();
  const std::string original = simulationOutput(64 << 10);
  const std::string rewritten = rewrittenBy(original);
  const std::string other = "#ReactantName B\n0 x 5\n";
  const std::string row = "1000 1 2 3 4\n";
  const std::string trace = path("trace.log");
  std::string where = place(original), run;  // the case's directory, and run.txt in it
  if (where.empty()) {
    GTEST_SKIP() << "cannot mount an overlay here (it needs root, or CAP_SYS_ADMIN)";
  }
  // Stopped before the swap, the other party finds the original under the
  // name; stopped after it, the new file, with the original under the
  // temporary name.
  const std::vector<TracedCall> calls =
      tracedRun(strace, trace, {"run.txt"}, tooltest::inDirectory(where));
  SKIP_IF_NOTHING_WAS_TRACED(calls);
  // After it, the stop comes with the call that follows: on an overlay the
  // swap copies the file up, which a signal interrupts and has made again.
  const TracedCall* const before = callBefore(calls, isSwap);
  const TracedCall* const after = callAfter(calls, isSwap);
  ASSERT_TRUE(before != nullptr && after != nullptr) << "the traced run swapped no names";
  const std::string kBefore = stopAfter(*before), kAfter = stopAfter(*after);
  int toolPid = 0;
  struct Case {
    const char* what;
    std::string stop;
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
         writeFile(where + "/other.txt", other);
         ::rename((where + "/other.txt").c_str(), run.c_str());
       },
       255,
       "Error writing run.txt: it was replaced or moved while it was being summarised.\n"
       "Error processing run.txt\n",
       other, Names{"run.txt"}},
      {"it is moved away", kBefore,
       [&] { ::rename(run.c_str(), (where + "/moved.txt").c_str()); }, 255,
       "Error writing run.txt: it was replaced or moved while it was being summarised.\n"
       "Error processing run.txt\n",
       "", Names{"moved.txt"}},
      {"a second run rewrites it first", kBefore,
       [&] { EXPECT_EQ(runTool({"run.txt"}, tooltest::inDirectory(where)).exitStatus, 0); },
       255,
       "Error writing run.txt: it was replaced or moved while it was being summarised.\n"
       "Error processing run.txt\n",
       rewritten, Names{"run.txt"}},
      {"a writer opens the new file by the name", kAfter, [&] { appendRow(run, row); }, 0,
       "Processing run.txt\n", rewritten + row, Names{"run.txt"}},
      {"a termination signal comes", kAfter, [&] { ::kill(toolPid, SIGTERM); },
       128 + SIGTERM, "", original, Names{"run.txt"}},
  };
  for (const Case& c : cases) {
    where = place(original);
    ASSERT_FALSE(where.empty());
    run = where + "/run.txt";
    const std::string originalNumber = fileNumberOf(run);
    HeldRun held(strace, trace, c.stop, {"run.txt"}, tooltest::inDirectory(where));
    ASSERT_TRUE(held.held()) << c.what << ": the tool never came to the swap: "
                             << held.finish().output;
    toolPid = held.pid();
    // The tool watches both files from just before the swap: the original
    // since the last look, the new one from then on.
    const auto [holder, leases] = leaseHolderOf(originalNumber);
    EXPECT_EQ(holder, toolPid) << c.what;
    EXPECT_GE(leases, 2) << c.what;
    EXPECT_EQ(fileNumberOf(run) != originalNumber, c.stop == kAfter) << c.what;
    std::thread other = actBeside(c.act, toolPid);
    const ToolRun& result = held.finish();
    other.join();
    EXPECT_EQ(result.exitStatus, c.exitStatus) << c.what << ": " << result.output;
    EXPECT_TRUE(result.output.ends_with(c.line)) << c.what << ": " << result.output;
    if (!c.left.empty()) {
      EXPECT_TRUE(sameBytes(readFile(run), c.left)) << c.what;
    }
    EXPECT_EQ(listDirectory(where), c.names) << c.what;
  }
}

TEST_F(ConcurrentChangeTest, WhoeverActsInTheMomentOfTheSwapKeepsTheirChange) {
  raceEachWay([this](const std::string& content) {
    const std::string directory = freshDirectory();
    writeFile(directory + "/run.txt", content);
    return directory;
  });
}

// On an overlay, as containers have, the same; a file of the lower layer is
// copied up by the swap, and the lower layer keeps its own.
TEST_F(ConcurrentChangeTest, OnAnOverlayTooWhoeverActsKeepsTheirChange) {
  raceEachWay([this](const std::string& content) { return freshOverlay(content); });
}

// What doc/safety.md's table says is still lost on a local disk: run by
// someone who is not the file's owner (a member of a group sharing it), the
// tool gets no lease, and a writer that opens the file after the last look
// writes into the original that the swap then removes. Should the system
// ever let the tool see it, this test says so.
TEST_F(ConcurrentChangeTest, ANonOwnerCannotSeeAWriterThatComesAfterTheLastLook) {
  if (::geteuid() != 0) GTEST_SKIP() << "it takes root to run the tool as another user";
  if (!reachableUnprivileged(dir_.path())) {
    GTEST_SKIP() << "the scratch directory is out of another user's reach";
  }
  const std::string original = simulationOutput(64 << 10);
  const std::string row = "1000 1 2 3 4\n";
  const std::string run = path("run.txt");
  // Root's file, in a group of the other user's that may write it, in a
  // directory they may write too.
  auto arrange = [&] {
    std::remove(run.c_str());
    writeFile(run, original);
    ASSERT_EQ(::chown(run.c_str(), 0, kUnprivilegedId), 0);
    ASSERT_EQ(::chmod(run.c_str(), 0666), 0);
  };
  arrange();
  ASSERT_EQ(::chown(dir_.path().c_str(), kUnprivilegedId, kUnprivilegedId), 0);
  const std::string trace = path("../trace-" + std::to_string(::getpid()) + ".log");
  RunOptions options = inDirectory();
  options.unprivileged = true;
  const std::string strace = findStrace();
  const std::vector<TracedCall> calls = tracedRun(strace, trace, {"run.txt"}, options);
  SKIP_IF_NOTHING_WAS_TRACED(calls);
  const TracedCall* const before = callBefore(calls, isSwap);
  ASSERT_NE(before, nullptr) << "the traced run swapped no names";
  arrange();
  HeldRun held(strace, trace, stopAfter(*before), {"run.txt"}, options);
  ASSERT_TRUE(held.held()) << "the tool never came to the swap: " << held.finish().output;
  // The new file, the tool's own, is watched now; the original is not.
  EXPECT_EQ(leaseHolderOf(fileNumberOf(run)).first, 0);
  appendRow(run, row);
  const ToolRun& result = held.finish();
  std::remove(trace.c_str());
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_TRUE(sameBytes(readFile(run), rewrittenBy(original)));
  EXPECT_EQ(listDirectory(dir_.path()), Names{"run.txt"});
}

}  // namespace
}  // namespace tsummary::tooltest
