// Failures made to happen for real while the tool rewrites a file: limits,
// a full file system, kills at random moments, other writers. Whatever
// happens, the file must end up either exactly as it was or exactly
// rewritten.

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tool_runner.h"

namespace tsummary::testing {
namespace {

using Names = std::vector<std::string>;

// A plausible simulation output of about `bytes` bytes, with LF line ends so
// that the rewrite changes every line.
std::string simulationOutput(std::size_t bytes) {
  std::string text = "#Run 42\n#ReactantName A\n#ReactantName B\n#ReactantName C\n";
  std::mt19937 random(7);
  for (long row = 0; text.size() < bytes; ++row) {
    text += std::to_string(row) + "." + std::to_string(random() % 1000) + " " +
            std::to_string(row) + " " + std::to_string(random() % 1000000) +
            " " + std::to_string(random() % 1000) + " " +
            std::to_string(random() % 10) + "\n";
  }
  return text;
}

// Compares large contents without printing them: where they part is enough.
::testing::AssertionResult sameBytes(const std::string& actual,
                                     const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
    ++at;
  }
  return ::testing::AssertionFailure()
         << actual.size() << " bytes where " << expected.size()
         << " were expected, first difference at byte " << at;
}

// What the tool leaves after a fatal signal: recognisable, and not a name a
// later run over "*.txt" would pick up.
bool isLeftoverOf(const std::string& name, const std::string& file) {
  static const std::regex shape(R"(\.(.*)\.tsummary-[A-Za-z0-9]{8}\.tmp)");
  std::smatch match;
  return std::regex_match(name, match, shape) && match[1] == file;
}

class FaultTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_ / name; }
  RunOptions inDirectory() const { return testing::inDirectory(dir_.path()); }

  // The tool's result on `original`, made once in a directory of its own.
  static std::string rewrittenBy(const std::string& original) {
    ScratchDirectory elsewhere;
    writeFile(elsewhere / "run.txt", original);
    ToolRun run = runTool({"run.txt"}, testing::inDirectory(elsewhere.path()));
    EXPECT_EQ(run.exitStatus, 0);
    return readFile(elsewhere / "run.txt");
  }

  // The run refused to replace run.txt, which holds exactly `content`, with
  // nothing left beside it.
  void expectWriteRefused(const ToolRun& run, const std::string& content) const {
    EXPECT_EQ(run.exitStatus, 255);
    EXPECT_NE(run.output.find("Error writing run.txt.\n"), std::string::npos)
        << run.output;
    EXPECT_TRUE(sameBytes(readFile(path("run.txt")), content));
    EXPECT_EQ(listDirectory(dir_.path()), Names{"run.txt"});
  }

  ScratchDirectory dir_;
};

TEST_F(FaultTest, FileSizeLimitLeavesTheFileAsItWas) {
  const std::string original = simulationOutput(256 << 10);
  for (bool ignored : {false, true}) {
    writeFile(path("run.txt"), original);
    RunOptions options = inDirectory();
    options.fileSizeLimit = 64 << 10;
    options.ignoreFileSizeSignal = ignored;
    ToolRun run = runTool({"run.txt"}, options);
    EXPECT_EQ(run.exitStatus, 255) << "SIGXFSZ ignored: " << ignored;
    EXPECT_NE(run.output.find("Done reading data; writing back\n"
                              "Error writing run.txt.\n"
                              "Error processing run.txt\n"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(sameBytes(readFile(path("run.txt")), original));
    EXPECT_EQ(listDirectory(dir_.path()), Names{"run.txt"});
  }
}

TEST_F(FaultTest, FullFileSystemLeavesTheFileAsItWas) {
  std::string mountPoint = path("small");
  ASSERT_EQ(::mkdir(mountPoint.c_str(), 0755), 0);
  if (::mount("tsummary-test", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here";
  }
  // Room for the file but not for a second copy of it.
  const std::string original = simulationOutput(600 << 10);
  writeFile(mountPoint + "/run.txt", original);
  ToolRun run = runTool({"small/run.txt"}, inDirectory());
  EXPECT_EQ(run.exitStatus, 255);
  EXPECT_NE(run.output.find("Error writing small/run.txt.\n"), std::string::npos)
      << run.output;
  EXPECT_TRUE(sameBytes(readFile(mountPoint + "/run.txt"), original));
  EXPECT_EQ(listDirectory(mountPoint), Names{"run.txt"});
  ::umount2(mountPoint.c_str(), MNT_DETACH);
}

// Runs the tool on `original` in `file` and stops it with `signal` at moments
// spread over about twice the length of a whole run; after each, the file
// must be the original or the complete rewrite. Returns how often each came.
struct Outcomes {
  int old = 0, complete = 0;
};

class SignalTest : public FaultTest {
 protected:
  template <typename AfterEach>
  Outcomes stopRepeatedly(const std::vector<int>& signals, AfterEach&& afterEach) {
    const std::string original = simulationOutput(24 << 20);
    const std::string rewritten = rewrittenBy(original);
    const std::string file = path("run.txt");

    // How long a whole run takes here; the slowest of three, as the machine
    // may be busy.
    std::chrono::microseconds runTime{0};
    for (int run = 0; run < 3; ++run) {
      writeFile(file, original);
      auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(waitForTool(startTool({"run.txt"}, inDirectory())), 0);
      runTime = std::max(runTime, std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - start));
    }

    std::mt19937 random(2024);
    std::uniform_int_distribution<long> moment(0, runTime.count() * 2);
    Outcomes outcomes;
    for (int signal : signals) {
      writeFile(file, original);
      int pid = startTool({"run.txt"}, inDirectory());
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
      ::kill(pid, signal);
      int status = waitForTool(pid);
      std::string after = readFile(file);
      if (after == original) {
        ++outcomes.old;
      } else {
        EXPECT_TRUE(sameBytes(after, rewritten)) << "signal " << signal;
        ++outcomes.complete;
      }
      afterEach(signal, status);
    }
    return outcomes;
  }
};

TEST_F(SignalTest, KilledAtAnyMomentTheFileIsOldOrNewNeverMixed) {
  Outcomes outcomes = stopRepeatedly(std::vector<int>(30, SIGKILL), [this](int, int) {
    for (const std::string& name : listDirectory(dir_.path())) {
      if (name == "run.txt") continue;
      EXPECT_TRUE(isLeftoverOf(name, "run.txt")) << name;
      std::remove(path(name).c_str());
    }
  });
  // Both outcomes occur, or the kills missed the interesting moments.
  EXPECT_GT(outcomes.old, 0);
  EXPECT_GT(outcomes.complete, 0);
}

TEST_F(SignalTest, InterruptedItRemovesItsTemporaryFile) {
  std::vector<int> signals;
  for (int round = 0; round < 4; ++round) {
    signals.insert(signals.end(), {SIGINT, SIGTERM, SIGHUP});
  }
  stopRepeatedly(signals, [this](int signal, int status) {
    EXPECT_TRUE(status == 0 || status == 128 + signal) << status;
    EXPECT_EQ(listDirectory(dir_.path()), Names{"run.txt"}) << "signal " << signal;
  });
}

TEST_F(FaultTest, ConcurrentAppendsAreNeverLost) {
  // Rows appended the way a shell loop or a logger does: open, append, close.
  std::string original = simulationOutput(8 << 20);
  writeFile(path("run.txt"), original);
  std::atomic<bool> stop = false;
  std::string appended;
  std::thread writer([&] {
    for (long row = 0; !stop; ++row) {
      std::string line = "9" + std::to_string(row) + " 1 2 3 4\n";
      int fd = ::open(path("run.txt").c_str(), O_WRONLY | O_APPEND);
      if (fd < 0 || ::write(fd, line.data(), line.size()) != ssize_t(line.size())) {
        break;
      }
      ::close(fd);
      appended += line;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ToolRun run = runTool({"run.txt"}, inDirectory());
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  stop = true;
  writer.join();
  expectWriteRefused(run, original + appended);
}

TEST_F(FaultTest, AFileHeldOpenByAWriterIsNotReplaced) {
  // A simulation that still holds its output open may write again at any
  // time; replacing the file would send those rows into a nameless file.
  const std::string original = simulationOutput(64 << 10);
  writeFile(path("run.txt"), original);
  int simulation = ::open(path("run.txt").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(simulation, 0);
  ToolRun run = runTool({"run.txt"}, inDirectory());
  const std::string later = "1000 1 2 3 4\n";
  ASSERT_EQ(::write(simulation, later.data(), later.size()), ssize_t(later.size()));
  ::close(simulation);
  expectWriteRefused(run, original + later);
}

TEST_F(FaultTest, ImmutableFilesAndDirectoriesStayUntouched) {
  // The immutable attribute binds even the superuser.
  ASSERT_EQ(::mkdir(path("frozen").c_str(), 0755), 0);
  const std::string original = simulationOutput(4 << 10);
  writeFile(path("frozen/run.txt"), original);
  writeFile(path("run.txt"), original);
  if (std::system(("chattr +i '" + path("run.txt") + "' '" + path("frozen") +
                   "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "cannot set the immutable attribute here";
  }
  for (const char* name : {"run.txt", "frozen/run.txt"}) {
    ToolRun run = runTool({name}, inDirectory());
    EXPECT_EQ(run.exitStatus, 255);
    EXPECT_NE(run.output.find(std::string("Error opening ") + name +
                              " for writing.\nError processing " + name),
              std::string::npos)
        << run.output;
  }
  std::system(("chattr -i '" + path("run.txt") + "' '" + path("frozen") + "'").c_str());
  EXPECT_TRUE(sameBytes(readFile(path("run.txt")), original));
  EXPECT_TRUE(sameBytes(readFile(path("frozen/run.txt")), original));
  EXPECT_EQ(listDirectory(path("frozen")), Names{"run.txt"});
}

}  // namespace
}  // namespace tsummary::testing
