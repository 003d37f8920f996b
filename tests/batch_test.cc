// End-to-end tests of a run over many files: whatever the tool does ahead
// on later files, what it prints, its exit status and the files it leaves
// are those of the same files done one at a time, in order.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "summary/abilities.h"
#include "fault_fixture.h"
#include "syscall_trace.h"
#include "tool_runner.h"

namespace tsummary::tooltest {
namespace {

using Names = std::vector<std::string>;

const std::string kExample =
    "#Run 7\n#ReactantName A\n#ReactantName B\n0 0 20 8\n0.5 1 12 4\n1.5 2 9 7\n";

// A first row far longer than what a file ahead of its turn may hold of
// its progress lines: it is echoed as it is read, and must come out whole.
std::string longFirstRow() {
  std::string text = "0";
  for (int i = 0; i < 120000; ++i) text += " 1";
  text += "\n1";
  for (int i = 0; i < 120000; ++i) text += " 2";
  return text + "\n";
}

// Every file the tests may name, with its content; a name absent from a
// case's directory is missing there.
struct FileSet {
  std::vector<std::pair<std::string, std::string>> files;
  bool withFolder = false;
  bool withLink = false;  // link.txt -> b.txt
};

// A date long past, given to every file, so that a file rewritten shows.
constexpr struct timespec kLongAgo = {946684800, 0};

void makeFiles(const std::string& directory, const FileSet& setup) {
  for (const auto& [name, content] : setup.files) {
    writeFile(directory + "/" + name, content);
  }
  if (setup.withFolder) {
    ASSERT_EQ(::mkdir((directory + "/folder").c_str(), 0755), 0);
  }
  if (setup.withLink) {
    ASSERT_EQ(::symlink("b.txt", (directory + "/link.txt").c_str()), 0);
  }
  for (const auto& [name, content] : setup.files) {
    const struct timespec times[2] = {kLongAgo, kLongAgo};
    ASSERT_EQ(::utimensat(AT_FDCWD, (directory + "/" + name).c_str(), times, 0), 0);
  }
}

bool modifiedLongAgo(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 && status.st_mtim.tv_sec == kLongAgo.tv_sec;
}

// The same names, one run of the tool for each, stopping at the first
// that fails: one file is always done on its own, nothing ahead.
ToolRun oneAtATime(const Names& names, const std::string& directory) {
  ToolRun all;
  all.exitStatus = 0;
  for (const std::string& name : names) {
    ToolRun one = runTool({name}, inDirectory(directory));
    all.output += one.output;
    all.exitStatus = one.exitStatus;
    if (one.exitStatus != 0) break;
  }
  return all;
}

class BatchTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_ / name; }

  ScratchDirectory dir_;
};

// A mix of files, failures among them at the start, in the middle and
// near the end: the run prints exactly what the files done one at a time
// print, leaves the same bytes, and leaves every file after a failure
// untouched, with nothing beside the files.
TEST_F(BatchTest, ARunIsTheFilesDoneOneAtATime) {
  const std::string badTime = "#ReactantName A\n0 x 1\n\n1e999 x 2\n";
  FileSet setup;
  setup.files = {{"a.txt", kExample},
                 {"b.txt", "#only a comment\n"},
                 {"c.txt", ""},
                 {"long.txt", longFirstRow()},
                 {"d.txt", "0 1\n1 2\n3 3\n"},
                 {"bad.txt", badTime}};
  setup.withFolder = true;
  setup.withLink = !kWindowsProgram;
  struct Case {
    const char* what;
    Names names;
    std::size_t lastTouched;  // the files from here on stay as they were
  } cases[] = {
      {"all succeed", {"a.txt", "long.txt", "b.txt", "c.txt", "d.txt", "a.txt"}, 6},
      {"the same file twice, then by a link",
       {"b.txt", "a.txt", "b.txt", "link.txt", "d.txt", "b.txt"}, 6},
      {"a later file fails to parse", {"a.txt", "long.txt", "d.txt", "bad.txt", "b.txt", "c.txt"},
       4},
      {"the first file fails", {"bad.txt", "a.txt", "b.txt", "c.txt", "d.txt"}, 1},
      {"a later file cannot be opened", {"a.txt", "b.txt", "missing.txt", "c.txt", "d.txt"}, 3},
      {"a later file is a directory", {"d.txt", "c.txt", "folder", "a.txt", "long.txt"}, 3},
      {"the last file fails", {"a.txt", "b.txt", "c.txt", "d.txt", "bad.txt"}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!setup.withLink &&
        std::find(c.names.begin(), c.names.end(), "link.txt") != c.names.end()) {
      continue;
    }
    const std::string together = path(std::string("together"));
    const std::string apart = path(std::string("apart"));
    ASSERT_EQ(::mkdir(together.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(apart.c_str(), 0755), 0);
    makeFiles(together, setup);
    makeFiles(apart, setup);

    ToolRun run = runTool(c.names, inDirectory(together));
    ToolRun expected = oneAtATime(c.names, apart);
    EXPECT_EQ(run.output, expected.output);
    EXPECT_EQ(run.exitStatus, expected.exitStatus);
    EXPECT_EQ(listDirectory(together), listDirectory(apart));
    for (const auto& [name, content] : setup.files) {
      EXPECT_EQ(readFile(together + "/" + name), readFile(apart + "/" + name)) << name;
    }
    for (std::size_t i = c.lastTouched; i < c.names.size(); ++i) {
      const std::string& name = c.names[i];
      const bool earlier =
          std::find(c.names.begin(), c.names.begin() + c.lastTouched, name) !=
          c.names.begin() + c.lastTouched;
      if (earlier || name == "folder" || name == "missing.txt") continue;
      EXPECT_TRUE(modifiedLongAgo(together + "/" + name)) << name << " was touched";
    }
    std::filesystem::remove_all(together);
    std::filesystem::remove_all(apart);
  }
}

// The first file fails in its very last step, held up long enough for the
// files after it to be read, written and flushed ahead: they stay as they
// were, and not one of their temporary files is left.
TEST_F(BatchTest, AFailureDropsTheWorkDoneAheadWithoutATrace) {
  SKIP_IF_LAUNCHED("the tool's system calls are the launcher's");
  SKIP_UNLESS_STRACE_IS_FOUND();
  const std::string strace = findStrace();
  const Names names = {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"};
  FileSet setup;
  for (const std::string& name : names) setup.files.push_back({name, kExample});
  makeFiles(dir_.path(), setup);
  const std::string trace = path("../trace-" + std::to_string(::getpid()) + ".log");
  RunOptions options = inDirectory(dir_.path());
  // Only the file in turn is ever put in place: the first swap, or the
  // first rename where the system cannot swap, is a.txt's.
  options.runUnder = straceCommand(strace, trace,
                                   "renameat2,renameat:error=EIO:delay_enter=1000000:when=1");
  ToolRun run = runTool(names, options);
  // Which files were made ahead, as the trace shows: at least one must be,
  // or the test tried nothing. The work ahead is on threads of its own,
  // whose calls interleave: the trace is searched as text.
  std::ifstream in(trace);
  int madeAhead = 0;
  bool traced = false;
  for (std::string line; std::getline(in, line);) {
    traced = true;
    if (line.find("O_CREAT") != std::string::npos &&
        line.find(".tsummary-") != std::string::npos &&
        line.find(".a.txt.") == std::string::npos) {
      ++madeAhead;
    }
  }
  in.close();
  std::remove(trace.c_str());
  if (!traced) GTEST_SKIP() << "strace traced nothing: tracing (ptrace) is not permitted here";
  EXPECT_GE(madeAhead, 1) << "no later file was worked on ahead";
  EXPECT_EQ(run.exitStatus, 255);
  EXPECT_TRUE(run.output.ends_with("Error writing a.txt.\nError processing a.txt\n"))
      << run.output;
  EXPECT_EQ(listDirectory(dir_.path()), names);
  for (const std::string& name : names) {
    EXPECT_EQ(readFile(path(name)), kExample) << name;
    EXPECT_TRUE(modifiedLongAgo(path(name))) << name << " was touched";
  }
}

// The one process below `parent`, or 0.
pid_t onlyChildOf(pid_t parent) {
  std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                   "/children");
  pid_t child = 0;
  in >> child;
  return child;
}

// Several temporary files exist at once while every flush is held up; an
// interrupt or a termination then removes them all.
TEST_F(BatchTest, ASignalRemovesEveryTemporaryFileInFlight) {
  SKIP_IF_LAUNCHED("the tool's system calls are the launcher's");
  if (kWindowsProgram) GTEST_SKIP() << "a Windows program has no signals";
  SKIP_UNLESS_STRACE_IS_FOUND();
  const std::string strace = findStrace();
  const Names names = {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"};
  FileSet setup;
  for (const std::string& name : names) setup.files.push_back({name, kExample});
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    makeFiles(dir_.path(), setup);
    const std::string trace = path("../trace-" + std::to_string(::getpid()) + ".log");
    RunOptions options = inDirectory(dir_.path());
    options.runUnder = straceCommand(strace, trace, "fsync:delay_enter=2000000");
    const int tracer = startTool(names, options);
    // The temporary files are made before their flushes, which each wait.
    auto inFlight = [&] {
      int count = 0;
      for (const std::string& name : listDirectory(dir_.path())) {
        count += name.ends_with(".tmp") ? 1 : 0;
      }
      return count;
    };
    const bool several = waitFor([&] { return inFlight() >= 3; });
    const pid_t tool = onlyChildOf(tracer);
    if (several && tool > 0) ::kill(tool, signal);
    const int status = waitForTool(tracer);
    std::remove(trace.c_str());
    ASSERT_TRUE(several) << "fewer than three temporary files were ever in flight";
    ASSERT_GT(tool, 0);
    EXPECT_EQ(status, 128 + signal);
    EXPECT_EQ(listDirectory(dir_.path()), names);
    for (const std::string& name : listDirectory(dir_.path())) std::remove(path(name).c_str());
  }
}

}  // namespace
}  // namespace tsummary::tooltest
