// End-to-end tests of the path a file is named by: moved while the file is
// rewritten, reached through other users' links, or longer than any path
// the kernel takes. The rewrite lands where the name leads, or nowhere.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fault_fixture.h"
#include "summary/abilities.h"
#include "syscall_trace.h"
#include "tool_runner.h"

namespace tsummary::tooltest {
namespace {

class MovingPathTest : public FaultTest {
 protected:
  void makeDirectory(const std::string& name) {
    ASSERT_EQ(::mkdir(path(name).c_str(), 0755), 0) << name;
  }
  void makeLink(const std::string& to, const std::string& name) {
    ASSERT_EQ(::symlink(to.c_str(), path(name).c_str()), 0) << name;
  }
};

// strace stops the tool once it has flushed the new file, and the path
// changes then: the file the name now leads to is not the one read, so both
// are left as they are.
TEST_F(MovingPathTest, APathThatLeadsElsewhereBeforeTheRenameIsARefusal) {
  if (kWindowsProgram) GTEST_SKIP() << "strace cannot hold up a Windows program's own calls";
  SKIP_IF_LAUNCHED("strace would hold up the launcher's calls, not the tool's");
  SKIP_UNLESS_STRACE_IS_FOUND();
  const std::string strace = findStrace();
  const std::string original = simulationOutput(64 << 10);
  const std::string rewritten = rewrittenBy(original);
  const std::string other = "#ReactantName B\n0 x 5\n";
  struct Case {
    const char* what;
    std::string named;     // the name the tool is given
    std::string readFrom;  // the directory of the file it reads
    std::function<void()> move;
    std::string otherFile;  // the file the name leads to afterwards
  } cases[] = {
      {"its directory is moved and another made in its place", "d/run.txt", "d",
       [&] {
         ASSERT_EQ(::rename(path("d").c_str(), path("d.old").c_str()), 0);
         makeDirectory("d");
         writeFile(path("d/run.txt"), other);
       },
       "d/run.txt"},
      {"a link on its way is pointed elsewhere", "cur/run.txt", "runA",
       [&] {
         makeLink("runB", "cur.new");
         ASSERT_EQ(::rename(path("cur.new").c_str(), path("cur").c_str()), 0);
       },
       "runB/run.txt"},
  };
  const std::string trace = path("../trace-" + std::to_string(::getpid()) + ".log");
  auto arrange = [&] {
    for (const char* name : {"d", "runA", "runB"}) makeDirectory(std::string(name));
    writeFile(path("d/run.txt"), original);
    writeFile(path("runA/run.txt"), original);
    writeFile(path("runB/run.txt"), other);
    makeLink("runA", "cur");
  };
  auto clear = [&] {
    for (const char* name : {"d", "d.old", "runA", "runB", "cur"}) {
      std::filesystem::remove_all(path(name));
    }
  };
  arrange();
  const std::vector<TracedCall> calls = tracedRun(strace, trace, {"d/run.txt"}, inDirectory());
  clear();
  SKIP_IF_NOTHING_WAS_TRACED(calls);
  const auto flush = std::find_if(calls.begin(), calls.end(), [](const TracedCall& call) {
    return call.name == "fsync";
  });
  ASSERT_NE(flush, calls.end()) << "the traced run flushed nothing";
  for (const Case& c : cases) {
    arrange();
    const std::string readDirectory = path(c.readFrom);
    HeldRun held(strace, trace, stopAfter(*flush), {c.named}, inDirectory());
    ASSERT_TRUE(held.held()) << c.what << ": the tool never flushed: " << held.finish().output;
    // The new file is complete beside the original.
    const Names names = listDirectory(readDirectory);
    ASSERT_EQ(names.size(), 2u) << c.what;
    EXPECT_TRUE(sameBytes(readFile(readDirectory + "/" + names[0]), rewritten)) << c.what;
    c.move();
    const ToolRun& result = held.finish();
    std::remove(trace.c_str());
    EXPECT_EQ(result.exitStatus, 255) << c.what << ": " << result.output;
    EXPECT_TRUE(result.output.ends_with(
        "Error writing " + c.named +
        ": it was replaced or moved while it was being summarised.\n"
        "Error processing " + c.named + "\n"))
        << c.what << ": " << result.output;
    const std::string movedFrom = c.readFrom == "d" ? "d.old" : c.readFrom;
    EXPECT_TRUE(sameBytes(readFile(path(movedFrom + "/run.txt")), original)) << c.what;
    EXPECT_EQ(listDirectory(path(movedFrom)), Names{"run.txt"}) << c.what;
    EXPECT_EQ(readFile(path(c.otherFile)), other) << c.what;
    clear();
  }
}

// Root runs over a user's tree, and the user puts a link where a listed
// file was: a link on the way, the file's own or a directory's, is
// followed only when its owner is the caller, root, or the owner of what
// it leads to. Refused before anything is opened for writing.
TEST_F(MovingPathTest, AnotherUsersLinkLeadsNoOneToAFileTheyDidNotName) {
  if (kWindowsProgram) GTEST_SKIP() << "a Windows program has no owner on a link to check";
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  const std::string secret = "#ReactantName S\n0 x 1\n";
  const std::string mine = "#ReactantName M\n0 x 1\n1 x 2\n";
  const std::string mineRewritten = rewrittenBy(mine);
  makeDirectory("system");
  ASSERT_EQ(::chmod(path("system").c_str(), 0700), 0);
  writeFile(path("system/run.txt"), secret);
  ASSERT_EQ(::chmod(path("system/run.txt").c_str(), 0600), 0);
  makeDirectory("home");
  writeFile(path("home/mine.txt"), mine);
  auto usersLink = [this](const std::string& to, const std::string& name) {
    makeLink(to, name);
    ASSERT_EQ(::lchown(path(name).c_str(), kUnprivilegedId, kUnprivilegedId), 0) << name;
  };
  ASSERT_EQ(::chown(path("home").c_str(), kUnprivilegedId, kUnprivilegedId), 0);
  ASSERT_EQ(::chown(path("home/mine.txt").c_str(), kUnprivilegedId, kUnprivilegedId), 0);
  usersLink("../system/run.txt", "home/run.txt");
  usersLink("../system", "home/data");
  usersLink("mine.txt", "home/own.txt");

  struct Case {
    std::string named;
    bool followed;
  } cases[] = {
      {"home/run.txt", false},
      {"home/data/run.txt", false},
      {"home/own.txt", true},
  };
  for (const Case& c : cases) {
    writeFile(path("home/mine.txt"), mine);
    ToolRun result = runTool({c.named}, inDirectory());
    if (c.followed) {
      EXPECT_EQ(result.exitStatus, 0) << c.named << ": " << result.output;
      EXPECT_EQ(readFile(path("home/mine.txt")), mineRewritten) << c.named;
    } else {
      EXPECT_EQ(result.exitStatus, 255) << c.named;
      EXPECT_EQ(result.output, "Error reading " + c.named +
                                   ": another user could have put a link on its way.\n"
                                   "Error processing " + c.named + "\n");
    }
    EXPECT_EQ(readFile(path("system/run.txt")), secret) << c.named;
    EXPECT_EQ(listDirectory(path("system")), Names{"run.txt"}) << c.named;
    EXPECT_EQ(listDirectory(path("home")), (Names{"data", "mine.txt", "own.txt", "run.txt"}))
        << c.named;
  }
}

}  // namespace
}  // namespace tsummary::tooltest
