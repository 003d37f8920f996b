// Failures made to happen for real while the tool rewrites a file: limits,
// a full file system, kills at random moments, other writers. Whatever
// happens, the file must end up either exactly as it was or exactly
// rewritten. The same kills, many more of them on a larger file, are in the
// long sweeps.

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fault_fixture.h"
#include "sshfs_mount.h"
#include "syscall_trace.h"
#include "summary/abilities.h"

namespace tsummary::tooltest {
namespace {

TEST_F(FaultTest, FileSizeLimitLeavesTheFileAsItWas) {
  const std::string original = simulationOutput(256 << 10);
  for (bool ignored : {false, true}) {
    // A Windows program runs here in wine's process, which SIGXFSZ ends
    // before the program could see a failed write.
    if (kWindowsProgram && !ignored) continue;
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
  if (kWindowsProgram) {
    GTEST_SKIP() << "only with SIGXFSZ ignored: a Windows program has no signals, and wine's "
                    "process, which it runs in, dies of this one";
  }
}

TEST_F(FaultTest, FullFileSystemLeavesTheFileAsItWas) {
  std::string mountPoint = path("small");
  ASSERT_EQ(::mkdir(mountPoint.c_str(), 0755), 0);
  if (::mount("tsummary-test", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here (it needs root, or "
                    "CAP_SYS_ADMIN)";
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

// Containers and many cluster images run on an overlay file system. A file
// that is only in its lower, read-only layer is rewritten on the first run,
// and the lower layer keeps its own copy untouched.
TEST_F(FaultTest, RewritesAFileOfAnOverlaysLowerLayer) {
  if (kWindowsProgram) {
    GTEST_SKIP() << "an overlay is a Linux file system: a Windows program checks that it "
                    "may write a file by opening it for writing, as Windows' sharing "
                    "rules and access lists have it, and wine's opening copies a "
                    "lower-layer file up";
  }
  for (const char* directory : {"lower", "upper", "work", "merged"}) {
    ASSERT_EQ(::mkdir(path(directory).c_str(), 0755), 0);
  }
  const std::string original = simulationOutput(256 << 10);
  const std::string rewritten = rewrittenBy(original);
  writeFile(path("lower/run.txt"), original);
  const std::string layers = "lowerdir=" + path("lower") + ",upperdir=" + path("upper") +
                             ",workdir=" + path("work");
  if (::mount("tsummary-test", path("merged").c_str(), "overlay", 0, layers.c_str()) != 0) {
    GTEST_SKIP() << "cannot mount an overlay file system here (it needs root, or "
                    "CAP_SYS_ADMIN, and a scratch directory it can stack on)";
  }
  ToolRun run = runTool({"merged/run.txt"}, inDirectory());
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_TRUE(sameBytes(readFile(path("merged/run.txt")), rewritten));
  EXPECT_EQ(listDirectory(path("merged")), Names{"run.txt"});
  ::umount2(path("merged").c_str(), MNT_DETACH);
  EXPECT_TRUE(sameBytes(readFile(path("lower/run.txt")), original));
}

TEST_F(FaultTest, RunningOutOfMemoryIsACleanFailure) {
  SKIP_UNLESS_ADDRESS_SPACE_CAN_BE_LIMITED();
  // A file of several reading chunks, so that both passes need memory.
  const std::string original = simulationOutput(2 << 20);
  const std::string rewritten = rewrittenBy(original);
  RunOptions options = inDirectory();
  // From the least address space in which the tool summarises an empty
  // file: below it, the program and its libraries barely load, and the
  // C++ runtime has no room to report anything.
  const unsigned long step = 128 << 10;
  options.addressSpaceLimit = 2 << 20;
  for (; options.addressSpaceLimit < (256ul << 20); options.addressSpaceLimit += step) {
    writeFile(path("empty.txt"), "");
    if (runTool({"empty.txt"}, options).exitStatus == 0) break;
  }
  std::remove(path("empty.txt").c_str());
  int readFailures = 0, writeFailures = 0, successes = 0;
  for (int round = 0; round < 160 && successes < 3; ++round) {
    writeFile(path("run.txt"), original);
    ToolRun run = runTool({"run.txt"}, options);
    const std::string limit = std::to_string(options.addressSpaceLimit >> 10) + " KiB";
    if (run.exitStatus == 0) {
      ++successes;
      EXPECT_TRUE(sameBytes(readFile(path("run.txt")), rewritten)) << limit;
    } else {
      ASSERT_EQ(run.exitStatus, 255) << limit << ": " << run.output;
      if (run.output.ends_with("Error reading run.txt.\nError processing run.txt\n")) {
        ++readFailures;
      } else {
        EXPECT_TRUE(run.output.ends_with(
            "Done reading data; writing back\nError writing run.txt.\n"
            "Error processing run.txt\n"))
            << limit << ": " << run.output;
        ++writeFailures;
      }
      EXPECT_TRUE(sameBytes(readFile(path("run.txt")), original)) << limit;
    }
    EXPECT_EQ(listDirectory(dir_.path()), Names{"run.txt"}) << limit;
    options.addressSpaceLimit += step;
  }
  // Memory ran out in each pass before there was enough.
  EXPECT_GT(readFailures, 0);
  EXPECT_GT(writeFailures, 0);
  EXPECT_GT(successes, 0);
}

// A file of several reading chunks, so that each pass is several calls.
constexpr std::size_t kSignalledFileSize = 4 << 20;

// A kill at each system call of the tool's from its first look at the file
// on: before the swap, the original stays; after it, the rewrite.
TEST_F(SignalTest, KilledAtAnyMomentTheFileIsOldOrNewNeverMixed) {
  SKIP_UNLESS_THE_TOOLS_CALLS_CAN_BE_AIMED_AT();
  Outcomes outcomes = killAtEachCall(kSignalledFileSize);
  EXPECT_GT(outcomes.old, 0);
  EXPECT_GT(outcomes.complete, 0);
}

TEST_F(SignalTest, InterruptedItRemovesItsTemporaryFile) {
  SKIP_UNLESS_THE_TOOLS_CALLS_CAN_BE_AIMED_AT();
  Outcomes outcomes = interruptAtEachCall(kSignalledFileSize, Rounds::oneAtEachCall);
  EXPECT_GT(outcomes.old, 0);
  EXPECT_GT(outcomes.complete, 0);
}

// Every signal whose default ends the process, sent while the temporary
// file exists: the process dies of that signal, and the file is old or new
// with nothing beside it.
TEST_F(SignalTest, EveryFatalSignalRemovesTheTemporaryFile) {
  if (kWindowsProgram) {
    GTEST_SKIP() << "a Windows program has no signals";
  }
  SKIP_UNLESS_THE_TOOLS_CALLS_CAN_BE_AIMED_AT();
  const std::string original = simulationOutput(1 << 20);
  std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP,
                              SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
                              SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM, SIGXCPU,
                              SIGVTALRM, SIGPROF, SIGSYS,  SIGPWR,  SIGRTMIN,
                              SIGRTMIN + 5, SIGRTMAX};
  if (kAddressSanitizer) {
    // The sanitizer's runtime handles these faults itself, to report them;
    // the tool leaves a handler it did not install alone.
    std::erase_if(signals, [](int signal) {
      return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE;
    });
  }
  for (int signal : signals) {
    int status = signalWhileRewriting(original, signal, inDirectory());
    EXPECT_EQ(status, 128 + signal) << "signal " << signal;
    EXPECT_EQ(listDirectory(dir_.path()), Names{"run.txt"}) << "signal " << signal;
    EXPECT_TRUE(sameBytes(readFile(path("run.txt")), original)) << "signal " << signal;
  }
}

// nohup and friends start a program with some signals ignored: those
// signals must not end the rewrite.
TEST_F(SignalTest, ASignalTheCallerIgnoresStaysIgnored) {
  SKIP_UNLESS_THE_TOOLS_CALLS_CAN_BE_AIMED_AT();
  const std::string original = simulationOutput(1 << 20);
  const std::string rewritten = rewrittenBy(original);
  RunOptions options = inDirectory();
  options.ignoredSignals = {SIGHUP, SIGUSR1, SIGPIPE};
  for (int signal : options.ignoredSignals) {
    EXPECT_EQ(signalWhileRewriting(original, signal, options), 0) << "signal " << signal;
    EXPECT_TRUE(sameBytes(readFile(path("run.txt")), rewritten)) << "signal " << signal;
    EXPECT_EQ(listDirectory(dir_.path()), Names{"run.txt"}) << "signal " << signal;
  }
}

// Rows appended the way a shell loop or a logger does, open, append, close,
// all through a run: strace stops the tool after its first read of the file
// until a row more has come, so that one certainly comes while it works.
TEST_F(FaultTest, ConcurrentAppendsAreNeverLost) {
  SKIP_UNLESS_THE_TOOLS_CALLS_CAN_BE_AIMED_AT();
  const OneProcessor pinned;
  const std::string strace = findStrace();
  const std::string trace = path("../trace-" + std::to_string(::getpid()) + ".log");
  std::string original = simulationOutput(8 << 20);
  writeFile(path("run.txt"), original);
  const std::vector<TracedCall> calls = tracedRun(strace, trace, {"run.txt"}, inDirectory());
  SKIP_IF_NOTHING_WAS_TRACED(calls);
  int input = -1;
  const TracedCall* firstRead = nullptr;
  for (const TracedCall& call : calls) {
    const bool opensTheFile = call.arguments.find("\"run.txt\", O_RDONLY") != std::string::npos;
    if (call.name == "openat" && opensTheFile) {
      input = static_cast<int>(call.returned());
    } else if (call.name == "pread64" && input >= 0 && call.firstArgument() == input) {
      firstRead = &call;
      break;
    }
  }
  ASSERT_NE(firstRead, nullptr) << "the traced run never read the file";
  writeFile(path("run.txt"), original);
  // The writer says each row it appended.
  std::mutex lock;
  std::condition_variable appendedOne;
  bool stop = false, gaveUp = false;
  long rows = 0;
  std::string appended;
  std::thread writer([&] {
    for (;;) {
      std::string line = "9";
      line.append(std::to_string(rows)).append(" 1 2 3 4\n");
      int fd = ::open(path("run.txt").c_str(), O_WRONLY | O_APPEND);
      const bool wrote = fd >= 0 && ::write(fd, line.data(), line.size()) == ssize_t(line.size());
      if (fd >= 0) ::close(fd);
      std::lock_guard<std::mutex> held(lock);
      if (wrote) {
        appended += line;
        ++rows;
      }
      gaveUp = !wrote;
      appendedOne.notify_all();
      if (stop || gaveUp) return;
    }
  });
  HeldRun held(strace, trace, stopAfter(*firstRead), {"run.txt"}, inDirectory());
  const bool read = held.held();
  bool cameMeanwhile = false;
  {
    std::unique_lock<std::mutex> waiting(lock);
    const long rowsThen = rows;
    appendedOne.wait(waiting, [&] { return rows > rowsThen || gaveUp; });
    cameMeanwhile = rows > rowsThen;
  }
  const ToolRun& run = held.finish();
  {
    std::lock_guard<std::mutex> held(lock);
    stop = true;
  }
  writer.join();
  std::remove(trace.c_str());
  ASSERT_TRUE(read) << "the tool never read the file: " << run.output;
  ASSERT_TRUE(cameMeanwhile) << "the writer appended nothing";
  // Caught at the last look, the writer may be between its open and its
  // write.
  expectWriteRefused(run, original + appended,
                     {": it changed while it was being summarised.",
                      ": another process has it open for writing."});
}

TEST_F(FaultTest, AFileHeldOpenByAWriterIsNotReplaced) {
  if (!kSeesOtherWriters) {
    GTEST_SKIP() << "the tool is built without a way to see other writers";
  }
  if (kWindowsProgram) {
    GTEST_SKIP() << "the writer here is a Linux process, whose open files wine's sharing "
                    "rules do not see; a Windows program's are seen (the unit test "
                    "SummariseFileTest.RefusesAFileHeldOpenForWriting, under wine)";
  }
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
  expectWriteRefused(run, original + later, {": another process has it open for writing."});
}

// What others do to the file while the tool holds its new content ready
// is refused, and the refusal says what happened. strace stops the tool
// once the new content is flushed, before the last look, and the other
// party acts then: a certain race, not a lucky one.
TEST_F(FaultTest, ARefusalSaysWhatTheOtherPartyDid) {
  if (kWindowsProgram) {
    GTEST_SKIP() << "strace cannot hold up a call of a Windows program's own";
  }
  SKIP_IF_LAUNCHED("strace would hold up the launcher's calls, not the tool's");
  SKIP_UNLESS_STRACE_IS_FOUND();
  const std::string strace = findStrace();
  const std::string original = simulationOutput(64 << 10);
  const std::string rewritten = rewrittenBy(original);
  const std::string other = "#ReactantName B\n0 x 5\n";
  const std::string row = "1000 1 2 3 4\n";
  struct Case {
    const char* what;
    std::function<void()> act;  // what the other party does
    std::string line;           // after "Error writing run.txt"
    std::string left;           // what run.txt then holds
    Names names;                // what the directory then holds
  } cases[] = {
      {"moved", [&] { ::rename(path("run.txt").c_str(), path("moved.txt").c_str()); },
       ": it was replaced or moved while it was being summarised.", "",
       Names{"moved.txt"}},
      {"replaced",
       [&] {
         writeFile(path("other.txt"), other);
         ::rename(path("other.txt").c_str(), path("run.txt").c_str());
       },
       ": it was replaced or moved while it was being summarised.", other,
       Names{"run.txt"}},
      {"appended to",
       [&] {
         int fd = ::open(path("run.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
         EXPECT_EQ(::write(fd, row.data(), row.size()), ssize_t(row.size()));
         ::close(fd);
       },
       ": it changed while it was being summarised.", original + row, Names{"run.txt"}},
      {"held open by a writer", [] {}, ": another process has it open for writing.",
       original, Names{"run.txt"}},
  };
  const std::string trace = path("../trace-" + std::to_string(::getpid()) + ".log");
  writeFile(path("run.txt"), original);
  const std::vector<TracedCall> calls = tracedRun(strace, trace, {"run.txt"}, inDirectory());
  SKIP_IF_NOTHING_WAS_TRACED(calls);
  const auto flush = std::find_if(calls.begin(), calls.end(), [](const TracedCall& call) {
    return call.name == "fsync";
  });
  ASSERT_NE(flush, calls.end()) << "the traced run flushed nothing";
  std::remove(path("run.txt").c_str());
  for (const Case& c : cases) {
    const bool holdsOpen = c.line.find("another process") != std::string::npos;
    if (holdsOpen && !kSeesOtherWriters) continue;
    writeFile(path("run.txt"), original);
    HeldRun held(strace, trace, stopAfter(*flush), {"run.txt"}, inDirectory());
    ASSERT_TRUE(held.held()) << c.what << ": the tool never flushed: " << held.finish().output;
    // The new content is all written beside the original.
    const Names names = listDirectory(dir_.path());
    ASSERT_EQ(names.size(), 2u) << c.what;
    EXPECT_TRUE(sameBytes(readFile(path(names[0])), rewritten)) << c.what;
    int writer = -1;
    if (holdsOpen) writer = ::open(path("run.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    c.act();
    const ToolRun& run = held.finish();
    if (writer >= 0) ::close(writer);
    std::remove(trace.c_str());
    EXPECT_EQ(run.exitStatus, 255) << c.what;
    EXPECT_TRUE(run.output.ends_with("Done reading data; writing back\nError writing run.txt" +
                                     c.line + "\nError processing run.txt\n"))
        << c.what << ": " << run.output;
    if (!c.left.empty()) {
      EXPECT_TRUE(sameBytes(readFile(path("run.txt")), c.left)) << c.what;
    }
    EXPECT_EQ(listDirectory(dir_.path()), c.names) << c.what;
    for (const std::string& name : listDirectory(dir_.path())) {
      std::remove(path(name).c_str());
    }
  }
}

// Sets or clears an attribute (FS_IMMUTABLE_FL, FS_APPEND_FL) of `path`,
// as chattr does.
bool setAttribute(const std::string& path, int attribute, bool set) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = set ? flags | attribute : flags & ~attribute;
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// Clears the attributes again whatever the test's outcome, so that the
// scratch directory can be removed.
struct Frozen {
  std::vector<std::pair<std::string, int>> attributes;
  ~Frozen() {
    for (const auto& [path, attribute] : attributes) setAttribute(path, attribute, false);
  }
};

// The immutable and append-only attributes bind even the superuser. A file
// that has one, or lies in a directory that has one, is refused before
// anything is created, since the rename or the removal of a temporary file
// would fail there.
TEST_F(FaultTest, ImmutableAndAppendOnlyFilesAndDirectoriesStayUntouched) {
  if (!kSeesFrozenDirectories) {
    GTEST_SKIP() << "the tool is built without a way to see append-only and "
                    "immutable directories";
  }
  const std::string original = simulationOutput(4 << 10);
  struct Case {
    std::string name;        // the file given to the tool
    std::string frozen;      // what gets the attribute
    int attribute;
  } cases[] = {
      {"run.txt", "run.txt", FS_IMMUTABLE_FL},
      {"frozen/run.txt", "frozen", FS_IMMUTABLE_FL},
      {"log.txt", "log.txt", FS_APPEND_FL},
      {"ledger/run.txt", "ledger", FS_APPEND_FL},
  };
  Frozen frozen;
  for (const Case& c : cases) {
    if (c.name != c.frozen) {
      ASSERT_EQ(::mkdir(path(c.frozen).c_str(), 0755), 0);
    }
    writeFile(path(c.name), original);
    if (!setAttribute(path(c.frozen), c.attribute, true)) {
      GTEST_SKIP() << "cannot set the immutable or append-only attribute here (it "
                      "needs root, or CAP_LINUX_IMMUTABLE, and a file system that "
                      "has it)";
    }
    frozen.attributes.emplace_back(path(c.frozen), c.attribute);
  }
  for (const Case& c : cases) {
    ToolRun run = runTool({c.name}, inDirectory());
    EXPECT_EQ(run.exitStatus, 255) << c.name;
    EXPECT_NE(run.output.find("Error opening " + c.name + " for writing.\nError processing " +
                              c.name),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(sameBytes(readFile(path(c.name)), original)) << c.name;
  }
  EXPECT_EQ(listDirectory(path("frozen")), Names{"run.txt"});
  EXPECT_EQ(listDirectory(path("ledger")), Names{"run.txt"});
  EXPECT_EQ(listDirectory(dir_.path()),
            (Names{"frozen", "ledger", "log.txt", "run.txt"}));
}

// Users run the tool on their files on other machines, mounted over the
// network. Here that is a directory of this machine, "server", mounted with
// sshfs through an ssh server of the test's own on a loopback port.
class NetworkMountTest : public FaultTest {
 protected:
  void SetUp() override {
    if (kWindowsProgram) {
      GTEST_SKIP() << "a Windows program reaches a network share through Windows' own "
                      "redirector, which wine does not have: under wine this would test "
                      "wine's file emulation on a Linux mount";
    }
    SKIP_IF_LAUNCHED("the mount is this machine's, whatever the tool is built for, and the "
                     "native build's run covers it");
    ASSERT_EQ(::mkdir(path("server").c_str(), 0755), 0);
    std::string whyNot;
    mount_ = SshfsMount::start(path("server"), whyNot);
    if (!mount_) GTEST_SKIP() << "no sshfs mount here: " << whyNot;
  }

  /// `name` as the server keeps it.
  std::string onServer(const std::string& name) const { return path("server/" + name); }
  /// The names in the server's directory once sshfs has let go of the files
  /// a run held open: a removed file that is still open stays there under a
  /// hidden name until sshfs hears of its last close, which the kernel tells
  /// it only after the close has returned (on one processor, often after the
  /// tool has ended).
  Names onServerOnceReleased() const {
    Names names;
    waitInDirectoryFor(path("server"), [&] {
      names = listDirectory(path("server"));
      return std::none_of(names.begin(), names.end(), [](const std::string& name) {
        return name.starts_with(".fuse_hidden");
      });
    });
    return names;
  }
  /// Options for a run in the mounted directory.
  RunOptions onTheMount() const { return tooltest::inDirectory(mount_->mountPoint()); }

  std::unique_ptr<SshfsMount> mount_;
};

TEST_F(NetworkMountTest, RewritesAFileAsOnALocalDisk) {
  const std::string original = simulationOutput(1 << 20);
  const std::string rewritten = rewrittenBy(original);
  writeFile(onServer("run.txt"), original);
  ASSERT_EQ(::chmod(onServer("run.txt").c_str(), 0640), 0);
  ToolRun run = runTool({"run.txt"}, onTheMount());
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_TRUE(sameBytes(readFile(onServer("run.txt")), rewritten));
  struct stat status;
  ASSERT_EQ(::stat(onServer("run.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(onServerOnceReleased(), Names{"run.txt"});
}

// Undoes read-only bind mounts whatever the test's outcome.
struct ReadOnlyBinds {
  std::vector<std::string> paths;
  ~ReadOnlyBinds() {
    for (const std::string& path : paths) ::umount2(path.c_str(), MNT_DETACH);
  }
};

// The mount shows neither the immutable attribute nor a read-only file
// system on the server's side: what the server forbids comes out only when
// the tool asks it to create or rename, and the file stays as it was, with
// nothing beside it. A read-only directory there refuses the new file, and
// the line says so.
TEST_F(NetworkMountTest, AFileTheServerKeepsFromChangeStaysAsItWas) {
  const std::string original = simulationOutput(64 << 10);
  Frozen frozen;
  ReadOnlyBinds binds;
  struct Case {
    std::string directory;  // on the server, holding run.txt
    std::function<bool(const std::string&)> protect;  // given the server's path
    std::string line;       // what the tool says
  } cases[] = {
      {"immutable",
       [&frozen](const std::string& directory) {
         const std::string file = directory + "/run.txt";
         if (!setAttribute(file, FS_IMMUTABLE_FL, true)) return false;
         frozen.attributes.emplace_back(file, FS_IMMUTABLE_FL);
         return true;
       },
       "Error writing immutable/run.txt."},
      {"readonly",
       [&binds](const std::string& directory) {
         if (::mount(directory.c_str(), directory.c_str(), nullptr, MS_BIND, nullptr) != 0) {
           return false;
         }
         binds.paths.push_back(directory);
         return ::mount(nullptr, directory.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                        nullptr) == 0;
       },
       "Error writing readonly/run.txt: its directory allows no new file."},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(::mkdir(onServer(c.directory).c_str(), 0755), 0);
    writeFile(onServer(c.directory + "/run.txt"), original);
    if (!c.protect(onServer(c.directory))) {
      GTEST_SKIP() << "cannot make " << c.directory << " here (it needs CAP_LINUX_IMMUTABLE "
                   << "and a file system with the attribute, and CAP_SYS_ADMIN)";
    }
  }
  for (const Case& c : cases) {
    const std::string name = c.directory + "/run.txt";
    ToolRun run = runTool({name}, onTheMount());
    EXPECT_EQ(run.exitStatus, 255) << name;
    EXPECT_TRUE(run.output.ends_with(c.line + "\nError processing " + name + "\n"))
        << run.output;
    EXPECT_TRUE(sameBytes(readFile(onServer(name)), original)) << name;
    EXPECT_EQ(listDirectory(onServer(c.directory)), Names{"run.txt"}) << name;
  }
}

// The mount answers from what it learnt of a file for some seconds. A row
// its server got shortly before a run is read with the rest; one it gets
// once the new content is flushed (the tool stopped there by strace) is
// seen at the last look, which opens the file afresh, and the file is left
// with it.
TEST_F(NetworkMountTest, SeesARowTheServerGotBeforeOrDuringTheRun) {
  SKIP_UNLESS_STRACE_IS_FOUND();
  if (!kAsksServersAfresh) {
    GTEST_SKIP() << "this build cannot make the client ask its server at once (statx)";
  }
  const std::string original = simulationOutput(64 << 10);
  const std::string row = "1000 1 2 3 4\n";
  const std::string strace = findStrace();
  struct Case {
    std::string name;
    bool duringTheRun;
    int exitStatus;
    std::string line;  // the tool's last lines
    std::string left;  // what the file then holds
  } cases[] = {
      {"before.txt", false, 0, "Processing before.txt\n", rewrittenBy(original + row)},
      {"during.txt", true, 255,
       "Error writing during.txt: it changed while it was being summarised.\n"
       "Error processing during.txt\n",
       original + row},
  };
  for (const Case& c : cases) {
    writeFile(onServer(c.name), original);
    // The client learns the file's size, and keeps it.
    struct stat seen;
    ASSERT_EQ(::stat((mount_->mountPoint() + "/" + c.name).c_str(), &seen), 0);
    ASSERT_EQ(std::size_t(seen.st_size), original.size());
    ToolRun run;
    if (!c.duringTheRun) {
      appendRow(onServer(c.name), row);
      run = runTool({c.name}, onTheMount());
    } else {
      const std::string trace = path("trace.log");
      // A run alike, on the same file, tells which call flushes.
      const std::vector<TracedCall> calls = tracedRun(strace, trace, {c.name}, onTheMount());
      SKIP_IF_NOTHING_WAS_TRACED(calls);
      const auto flush = std::find_if(calls.begin(), calls.end(), [](const TracedCall& call) {
        return call.name == "fsync";
      });
      ASSERT_NE(flush, calls.end()) << "the traced run flushed nothing";
      for (const std::string& name : listDirectory(path("server"))) {
        if (name != "before.txt") std::remove(onServer(name).c_str());
      }
      writeFile(onServer(c.name), original);
      ASSERT_EQ(::stat((mount_->mountPoint() + "/" + c.name).c_str(), &seen), 0);
      ASSERT_EQ(std::size_t(seen.st_size), original.size());
      // Stopped once the new content is flushed, all on the server.
      HeldRun held(strace, trace, stopAfter(*flush), {c.name}, onTheMount());
      ASSERT_TRUE(held.held()) << c.name << ": the tool never flushed: " << held.finish().output;
      appendRow(onServer(c.name), row);
      run = held.finish();
      std::remove(trace.c_str());
    }
    EXPECT_EQ(run.exitStatus, c.exitStatus) << c.name << ": " << run.output;
    EXPECT_TRUE(run.output.ends_with(c.line)) << c.name << ": " << run.output;
    EXPECT_TRUE(sameBytes(readFile(onServer(c.name)), c.left)) << c.name;
  }
  EXPECT_EQ(onServerOnceReleased(), (Names{"before.txt", "during.txt"}));
}

// What the mount cannot see, and so can lose: its server takes a row in the
// moment between the last look and the rename (the tool stopped there by
// strace),
// and the rename replaces the file that has it. The table in doc/safety.md
// lists this; should the mount ever let the tool see it, this test says so.
TEST_F(NetworkMountTest, LosesARowTheServerGetsInTheMomentBeforeTheRename) {
  SKIP_UNLESS_STRACE_IS_FOUND();
  if (!kSeesOtherWriters) GTEST_SKIP() << "the moment is found by the tool's lease";
  const std::string original = simulationOutput(64 << 10);
  const std::string row = "1000 1 2 3 4\n";
  const std::string trace = path("trace.log");
  writeFile(onServer("run.txt"), original);
  const std::vector<TracedCall> calls =
      tracedRun(findStrace(), trace, {"run.txt"}, onTheMount());
  SKIP_IF_NOTHING_WAS_TRACED(calls);
  // The rename that follows the swap the mount refuses.
  const TracedCall* const before = callBefore(calls, [](const TracedCall& call) {
    return call.name == "renameat";
  });
  ASSERT_NE(before, nullptr) << "the traced run renamed nothing";
  writeFile(onServer("run.txt"), original);
  const std::string fileNumber = fileNumberOf(mount_->mountPoint() + "/run.txt");
  HeldRun held(findStrace(), trace, stopAfter(*before), {"run.txt"}, onTheMount());
  ASSERT_TRUE(held.held()) << "the tool never came to the rename: " << held.finish().output;
  // Both files are watched: the last look is done.
  const auto [holder, leases] = leaseHolderOf(fileNumber);
  EXPECT_EQ(holder, held.pid());
  EXPECT_GE(leases, 2);
  appendRow(onServer("run.txt"), row);
  const ToolRun& run = held.finish();
  std::remove(trace.c_str());
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_TRUE(sameBytes(readFile(onServer("run.txt")), rewrittenBy(original)));
  EXPECT_EQ(onServerOnceReleased(), Names{"run.txt"});
}

// An append-only directory on the server cannot be seen from the client
// until something is to be removed from it: the tool makes its temporary
// file and removes it again at once, and where that fails, stops with one
// empty file left, named on the line, rather than a full copy.
TEST_F(NetworkMountTest, AnAppendOnlyDirectoryOnTheServerKeepsOneEmptyFileNamed) {
  const std::string original = simulationOutput(64 << 10);
  ASSERT_EQ(::mkdir(onServer("ledger").c_str(), 0755), 0);
  writeFile(onServer("ledger/run.txt"), original);
  Frozen frozen;
  if (!setAttribute(onServer("ledger"), FS_APPEND_FL, true)) {
    GTEST_SKIP() << "cannot make a directory append-only here (it needs CAP_LINUX_IMMUTABLE "
                    "and a file system with the attribute)";
  }
  frozen.attributes.emplace_back(onServer("ledger"), FS_APPEND_FL);
  ToolRun run = runTool({"ledger/run.txt"}, onTheMount());
  EXPECT_EQ(run.exitStatus, 255) << run.output;
  EXPECT_TRUE(sameBytes(readFile(onServer("ledger/run.txt")), original));
  const Names left = listDirectory(onServer("ledger"));
  ASSERT_EQ(left.size(), 2u) << run.output;
  EXPECT_TRUE(isLeftoverOf(left[0], "run.txt")) << left[0];
  EXPECT_EQ(readFile(onServer("ledger/" + left[0])), "");
  EXPECT_TRUE(run.output.ends_with("Error opening ledger/run.txt for writing. Left beside it: " +
                                   left[0] + ".\nError processing ledger/run.txt\n"))
      << run.output;
}

}  // namespace
}  // namespace tsummary::tooltest
