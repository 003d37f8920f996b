// End-to-end tests of a run over many files: what it prints, its exit
// status and the files it leaves are those of the same files done one at a
// time, in order, each meeting only what it would meet alone.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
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

// A first row far longer than a read chunk: it is echoed as it is read,
// and must come out whole.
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
// that fails.
ToolRun oneAtATime(const Names& names, const std::string& directory) {
  ToolRun all;
  all.exitStatus = 0;
  for (const std::string& name : names) {
    ToolRun one = runTool({name}, tooltest::inDirectory(directory));
    all.output += one.output;
    all.exitStatus = one.exitStatus;
    if (one.exitStatus != 0) break;
  }
  return all;
}

// The fault fixture's scratch directory and the tool's result on a file.
class ManyFilesTest : public FaultTest {};

// A mix of files, failures among them at the start, in the middle and
// near the end: the run prints exactly what the files done one at a time
// print, leaves the same bytes, and leaves every file after a failure
// untouched, with nothing beside the files.
TEST_F(ManyFilesTest, ARunIsTheFilesDoneOneAtATime) {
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

    ToolRun run = runTool(c.names, tooltest::inDirectory(together));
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

// Named twice, a file is summarised twice: the second time it holds the
// first summary among its comment lines, and gets a second block in front.
TEST_F(ManyFilesTest, AFileNamedTwiceIsSummarisedTwice) {
  writeFile(path("a.txt"), kExample);
  writeFile(path("once.txt"), kExample);
  std::string apart;
  for (int time = 0; time < 2; ++time) {
    ToolRun once = runTool({"once.txt"}, inDirectory());
    ASSERT_EQ(once.exitStatus, 0) << once.output;
    apart += once.output;
  }
  ToolRun run = runTool({"a.txt", "a.txt"}, inDirectory());
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  for (std::size_t at; (at = apart.find("once.txt")) != std::string::npos;) {
    apart.replace(at, 8, "a.txt");
  }
  EXPECT_EQ(run.output, apart);
  const std::string twice = readFile(path("a.txt"));
  EXPECT_TRUE(sameBytes(twice, readFile(path("once.txt"))));
  std::size_t blocks = 0;
  for (std::size_t at = twice.find("#TotalTime "); at != std::string::npos;
       at = twice.find("#TotalTime ", at + 1)) {
    ++blocks;
  }
  EXPECT_EQ(blocks, 2u);
  EXPECT_EQ(listDirectory(dir_.path()), (Names{"a.txt", "once.txt"}));
}

// Each file needs room for its own new content only, for the moment of its
// rewrite: five files on a file system with room for about one and a half
// rewrites are all done, as five calls of one file each would do them.
TEST_F(ManyFilesTest, EachFileNeedsRoomForItsOwnRewriteAlone) {
  const std::string mountPoint = path("small");
  ASSERT_EQ(::mkdir(mountPoint.c_str(), 0755), 0);
  if (::mount("tsummary-test", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here (it needs root, or "
                    "CAP_SYS_ADMIN)";
  }
  // 5 x 160 KiB of the 1 MiB taken: about 224 KiB left for a new file of
  // some 165 KiB.
  const std::string original = simulationOutput(160 << 10);
  const std::string rewritten = rewrittenBy(original);
  ASSERT_LT(rewritten.size(), std::size_t{200} << 10);
  const Names names = {"f1.txt", "f2.txt", "f3.txt", "f4.txt", "f5.txt"};
  Names arguments;
  for (const std::string& name : names) {
    writeFile(mountPoint + "/" + name, original);
    arguments.push_back("small/" + name);
  }
  ToolRun run = runTool(arguments, inDirectory());
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  for (const std::string& name : names) {
    EXPECT_TRUE(sameBytes(readFile(mountPoint + "/" + name), rewritten)) << name;
  }
  EXPECT_EQ(listDirectory(mountPoint), names);
  ::umount2(mountPoint.c_str(), MNT_DETACH);
}

// A run of many files holds the descriptors of one file at a time: under
// the least limit on open files at which one file is done, so are many.
TEST_F(ManyFilesTest, ManyFilesNeedNoMoreOpenFilesThanOne) {
  SKIP_IF_LAUNCHED("a limit on open files binds the launcher's own descriptors too");
  if (kWindowsProgram) GTEST_SKIP() << "Windows has no limit on open files of this kind";
  RunOptions options = inDirectory();
  for (options.openFileLimit = 4; options.openFileLimit < 64; ++options.openFileLimit) {
    writeFile(path("one.txt"), kExample);
    if (runTool({"one.txt"}, options).exitStatus == 0) break;
  }
  ASSERT_LT(options.openFileLimit, 64u) << "one file is never done under a limit on open files";
  const Names names = {"f1.txt", "f2.txt", "f3.txt", "f4.txt", "f5.txt", "one.txt"};
  for (const std::string& name : names) writeFile(path(name), kExample);
  ToolRun run = runTool(names, options);
  EXPECT_EQ(run.exitStatus, 0) << "at most " << options.openFileLimit << " open files: "
                               << run.output;
  const std::string rewritten = rewrittenBy(kExample);
  for (const std::string& name : names) {
    EXPECT_TRUE(sameBytes(readFile(path(name)), rewritten)) << name;
  }
  EXPECT_EQ(listDirectory(dir_.path()), names);
}

// A run holds, for each file, what that file alone needs: under an
// address-space limit at which one large file is done, so are several in
// one call, the buffers of a later file coming from the system as the
// first file's did, not from a heap that an earlier file grew.
TEST_F(ManyFilesTest, ManyFilesNeedNoMoreMemoryThanOne) {
  SKIP_UNLESS_ADDRESS_SPACE_CAN_BE_LIMITED();
  // Large enough to be read in parts, with buffers of a full chunk.
  const std::string original = simulationOutput(12 << 20);
  RunOptions options = inDirectory();
  constexpr unsigned long kStep = 256 << 10;
  for (options.addressSpaceLimit = 4 << 20; options.addressSpaceLimit < (256ul << 20);
       options.addressSpaceLimit += kStep) {
    writeFile(path("f1.txt"), original);
    if (runTool({"f1.txt"}, options).exitStatus == 0) break;
  }
  ASSERT_LT(options.addressSpaceLimit, 256ul << 20) << "one file is never done under a limit";
  // Clear of the least limit, where the place of a mapping may decide.
  options.addressSpaceLimit += 4 * kStep;
  const Names names = {"f1.txt", "f2.txt", "f3.txt"};
  for (const std::string& name : names) writeFile(path(name), original);
  ToolRun run = runTool(names, options);
  EXPECT_EQ(run.exitStatus, 0) << (options.addressSpaceLimit >> 10)
                               << " KiB of address space: " << run.output;
  const std::string rewritten = rewrittenBy(original);
  for (const std::string& name : names) {
    EXPECT_TRUE(sameBytes(readFile(path(name)), rewritten)) << name;
  }
  EXPECT_EQ(listDirectory(dir_.path()), names);
}

// An interrupt that comes while a temporary file is being made, in a run
// over many files, leaves nothing but the files: strace sends it as the
// tool makes the temporary file of each file in turn.
TEST_F(ManyFilesTest, ASignalWhileATemporaryFileIsMadeLeavesNothingBehind) {
  SKIP_IF_LAUNCHED("the tool's system calls are the launcher's");
  if (kWindowsProgram) GTEST_SKIP() << "a Windows program has no signals";
  SKIP_UNLESS_STRACE_IS_FOUND();
  const std::string strace = findStrace();
  const Names names = {"a.txt", "b.txt", "c.txt", "d.txt"};
  auto arrange = [&] {
    for (const std::string& name : names) writeFile(path(name), kExample);
  };
  const std::string trace = path("../trace-" + std::to_string(::getpid()) + ".log");
  arrange();
  const std::vector<TracedCall> calls = tracedRun(strace, trace, names, inDirectory());
  SKIP_IF_NOTHING_WAS_TRACED(calls);
  std::vector<TracedCall> creations;
  for (const TracedCall& call : calls) {
    if (call.name == "openat" && call.arguments.find("O_CREAT") != std::string::npos &&
        call.arguments.find(".tsummary-") != std::string::npos) {
      creations.push_back(call);
    }
  }
  // Where the directory may forbid removals unseen, each file's first
  // temporary is a trial, made and removed again: a moment like the rest.
  ASSERT_GE(creations.size(), names.size());
  for (const TracedCall& creation : creations) {
    arrange();
    RunOptions options = inDirectory();
    options.runUnder = straceCommand(strace, trace, signalAt(creation, SIGINT));
    const ToolRun run = runTool(names, options);
    std::remove(trace.c_str());
    EXPECT_EQ(run.exitStatus, 128 + SIGINT) << creation.text();
    EXPECT_EQ(listDirectory(dir_.path()), names) << creation.text();
  }
}

}  // namespace
}  // namespace tsummary::tooltest
