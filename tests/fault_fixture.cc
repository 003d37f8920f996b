/*
 * Helps tests that run the tool on a file while another process writes to it, holds a lease on it
 * or signals the tool. One part turns a path into the kernel's file number and looks that up among
 * the leases in /proc/locks, with waits that repeat a caller's check until it holds. Another makes
 * repeatable input and takes an undisturbed run's result as the reference. The signal tests first
 * trace a run under strace, choose calls from that trace, then start again from the original file
 * for each signal, so a run must repeat the calls of the traced one.
 */
#include "fault_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <random>
#include <regex>
#include <thread>

#include "summary/abilities.h"

namespace tsummary::tooltest {

namespace {

// The leases the kernel lists: who holds each, and on which file.
struct Lease {
  int holder = 0;
  std::string file;   // "MAJOR:MINOR:NUMBER"
  std::string state;  // "ACTIVE", or "BREAKING" while a writer waits
};

// Each call reads /proc/locks afresh, so the result is a snapshot that may be outdated by the time
// it is used. If the file cannot be opened, the list is empty.
std::vector<Lease> leases() {
  std::vector<Lease> found;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode;
    Lease lease;
    fields >> number >> kind;
    if (kind != "LEASE") continue;  // a lock, or a waiter's line ("->")
    // From "1: LEASE ACTIVE READ 1234 08:01:5678 0 EOF" this takes state ACTIVE, holder 1234 and
    // file "08:01:5678"; the mode is read only to step over it.
    fields >> lease.state >> mode >> lease.holder >> lease.file;
    found.push_back(lease);
  }
  return found;
}

}  // namespace

// Returns the process holding a lease on the file and how many leases that process holds in all,
// or {0, 0} when there is none. An empty number, which fileNumberOf gives for a file it cannot
// stat, matches nothing. Both loops use one snapshot, so the count belongs to the holder found.
std::pair<int, int> leaseHolderOf(const std::string& fileNumber) {
  int holder = 0, held = 0;
  const std::vector<Lease> all = leases();
  for (const Lease& lease : all) {
    if (!fileNumber.empty() && lease.file == fileNumber) holder = lease.holder;
  }
  for (const Lease& lease : all) held += holder != 0 && lease.holder == holder;
  return {holder, held};
}

// Looks at every lease of the process, whichever file it is on, so a true result does not tell
// which file a writer is waiting for.
bool aLeaseOfIsBreaking(int holder) {
  const std::vector<Lease> all = leases();
  return std::any_of(all.begin(), all.end(), [holder](const Lease& lease) {
    return lease.holder == holder && lease.state == "BREAKING";
  });
}

std::string fileNumberOf(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return "";
  // As the kernel prints it: the device's numbers in two hex digits at least.
  char device[32];
  // The text must equal the kernel's character for character, since leases are matched as strings:
  // device 8:1 and inode 5678 give "08:01:5678", the inode in decimal.
  std::snprintf(device, sizeof device, "%02x:%02x:", major(status.st_dev), minor(status.st_dev));
  return device + std::to_string(status.st_ino);
}

void appendRow(const std::string& path, const std::string& row) {
  // Without O_CREAT a missing file fails the assertion instead of being created, and O_APPEND puts
  // the row at the end whatever the file's size is by then.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(::write(fd, row.data(), row.size()), ssize_t(row.size()));
  ::close(fd);
}

bool waitFor(const std::function<bool()>& seen) {
  // The pause only spares the processor between looks; the minute is a
  // hang guard, and decides nothing in a run that works.
  const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // The check comes before the clock, so a condition that already holds succeeds without a pause.
  while (!seen()) {
    if (std::chrono::steady_clock::now() > guard) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool waitInDirectoryFor(const std::string& directory, const std::function<bool()>& seen) {
  const int changes = ::inotify_init1(IN_CLOEXEC);
  // The watch must be in place before the first look: a change made between the look and the wait
  // is then queued and wakes poll at once, where otherwise it could be missed. Where no watch can
  // be had, plain polling takes over.
  if (changes < 0 || ::inotify_add_watch(changes, directory.c_str(),
                                         IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO) < 0) {
    if (changes >= 0) ::close(changes);
    return waitFor(seen);
  }
  bool done = false;
  for (;;) {
    done = seen();
    if (done) break;
    // Blocked until the names change; the minute is a hang guard.
    struct pollfd event = {changes, POLLIN, 0};
    // The minute starts again after each batch of events, so it bounds the quiet time between
    // changes, not the whole wait.
    if (::poll(&event, 1, 60000) <= 0) break;
    char buffer[4096];
    // The events' content is not used, as the next look finds out what changed; but they must be
    // read, or poll would return at once every time.
    if (::read(changes, buffer, sizeof buffer) < 0) break;
  }
  ::close(changes);
  return done;
}

std::string simulationOutput(std::size_t bytes) {
  std::string text = "#Run 42\n#ReactantName A\n#ReactantName B\n#ReactantName C\n";
  // A fixed seed and plain remainders make the same size give the same text on every run, which
  // lets the tests compare whole files.
  std::mt19937 random(7);
  // Only whole rows are added, so the text may run past the requested size by part of a row. Row
  // 12 with draws 345, 6789, 10 and 7 reads "12.345 12 6789 10 7".
  for (long row = 0; text.size() < bytes; ++row) {
    text.append(std::to_string(row)).append(".");
    text.append(std::to_string(random() % 1000)).append(" ");
    text.append(std::to_string(row)).append(" ");
    text.append(std::to_string(random() % 1000000)).append(" ");
    text.append(std::to_string(random() % 1000)).append(" ");
    text.append(std::to_string(random() % 10)).append("\n");
  }
  return text;
}

::testing::AssertionResult sameBytes(const std::string& actual,
                                     const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  // When one text is the beginning of the other, the loop stops at the shorter one's end: "ab"
  // against "abc" reports byte 2.
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
    ++at;
  }
  return ::testing::AssertionFailure()
         << actual.size() << " bytes where " << expected.size()
         << " were expected, first difference at byte " << at;
}

bool isLeftoverOf(const std::string& name, const std::string& file) {
  // For "run.txt" this accepts names such as ".run.txt.tsummary-Ab12Cd34.tmp"; the captured middle
  // must be exactly the file's name.
  static const std::regex shape(R"(\.(.*)\.tsummary-[A-Za-z0-9]{8}\.tmp)");
  std::smatch match;
  return std::regex_match(name, match, shape) && match[1] == file;
}

// The reference comes from the tool itself, run undisturbed in a directory of its own, so the
// test's directory stays untouched.
std::string FaultTest::rewrittenBy(const std::string& original) {
  ScratchDirectory elsewhere;
  writeFile(elsewhere / "run.txt", original);
  ToolRun run = runTool({"run.txt"}, tooltest::inDirectory(elsewhere.path()));
  EXPECT_EQ(run.exitStatus, 0);
  return readFile(elsewhere / "run.txt");
}

// The reasons are alternatives, each the exact text that follows the file name, punctuation
// included. The output must end with one of them, the file must still hold `content`, and nothing
// may lie beside it.
void FaultTest::expectWriteRefused(const ToolRun& run, const std::string& content,
                                   const std::vector<std::string>& reasons) const {
  EXPECT_EQ(run.exitStatus, 255);
  EXPECT_TRUE(std::any_of(reasons.begin(), reasons.end(), [&run](const std::string& reason) {
    return run.output.ends_with("Error writing run.txt" + reason + "\nError processing run.txt\n");
  })) << run.output;
  EXPECT_TRUE(sameBytes(readFile(path("run.txt")), content));
  EXPECT_EQ(listDirectory(dir_.path()), Names{"run.txt"});
}

namespace {

// The calls to send a signal at: every one from the first that names
// `name` on, but for the middle ones of a run of calls of one name on one
// descriptor (the reads of one pass, say), which all stand for the same
// moment, and the exit, after which no signal is handled.
std::vector<TracedCall> momentsOf(const std::vector<TracedCall>& calls,
                                  const std::string& name) {
  auto first = std::find_if(calls.begin(), calls.end(), [&name](const TracedCall& call) {
    // The quotes around the name keep longer strings that contain it, such as a temporary file's
    // name, from matching. The execve is left out because the name is among the tool's own
    // arguments there.
    return call.name != "execve" && call.arguments.find("\"" + name + "\"") != std::string::npos;
  });
  auto alike = [](const TracedCall& a, const TracedCall& b) {
    return a.name == b.name && a.firstArgument() == b.firstArgument();
  };
  std::vector<TracedCall> moments;
  for (auto at = first; at != calls.end(); ++at) {
    if (at->name == "exit_group") continue;
    // Of five reads in a row on descriptor 3, the first and the fifth are kept; a run of two is
    // kept whole.
    const bool middle = at != first && alike(*(at - 1), *at) && at + 1 != calls.end() &&
                        alike(*at, *(at + 1));
    if (!middle) moments.push_back(*at);
  }
  return moments;
}

}  // namespace

OneProcessor::OneProcessor() {
  if (::sched_getaffinity(0, sizeof processors_, &processors_) != 0) return;
  // The one it runs on now, where it may: tests side by side then spread
  // over the processors rather than all take the first.
  int chosen = ::sched_getcpu();
  if (chosen < 0 || !CPU_ISSET(chosen, &processors_)) {
    for (chosen = 0; chosen < CPU_SETSIZE && !CPU_ISSET(chosen, &processors_); ++chosen) {
    }
  }
  if (chosen >= CPU_SETSIZE) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(chosen, &one);
  // Affinity passes to child processes, so a tool started while this object lives runs on the one
  // processor too.
  pinned_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
}

OneProcessor::~OneProcessor() {
  if (pinned_) ::sched_setaffinity(0, sizeof processors_, &processors_);
}

Outcomes SignalTest::signalAtEachCall(std::size_t bytes, const std::vector<int>& signals,
                                      Rounds rounds,
                                      const std::function<void(int)>& afterEach) {
  // Held until the function returns, so that the tool's calls come in the same order in the
  // listing run and in each signalled one; a moment is found again by its occurrence number.
  const OneProcessor pinned;
  const std::string original = simulationOutput(bytes);
  const std::string rewritten = rewrittenBy(original);
  const std::string file = path("run.txt");
  const std::string strace = findStrace();
  // The trace lies outside the tested directory, whose listing the checks after each run compare.
  ScratchDirectory traces;
  const std::string traceFile = traces / "trace";
  auto tracedRun = [&](const std::string& tampering) {
    writeFile(file, original);
    RunOptions options = inDirectory();
    options.runUnder = straceCommand(strace, traceFile, tampering);
    return runTool({"run.txt"}, options);
  };

  const ToolRun counted = tracedRun("");
  const std::vector<TracedCall> calls = readTrace(traceFile);
  Outcomes outcomes;
  if (calls.empty()) {
    ADD_FAILURE() << "strace traced nothing: tracing (ptrace) is not permitted here";
    return outcomes;
  }
  EXPECT_EQ(counted.exitStatus, 0) << counted.output;
  const std::vector<TracedCall> moments = momentsOf(calls, "run.txt");
  EXPECT_FALSE(moments.empty());
  for (std::size_t at = 0; at < moments.size(); ++at) {
    const TracedCall& moment = moments[at];
    std::vector<int> sent = signals;
    // With three signals, calls 0, 1 and 2 get the first, second and third, and call 3 the first
    // again: one run per call instead of three.
    if (rounds == Rounds::oneAtEachCall) sent = {signals[at % signals.size()]};
    for (int signal : sent) {
      const ToolRun run = tracedRun(signalAt(moment, signal));
      const std::string what = "signal " + std::to_string(signal) + " at " + moment.text() +
                               ", the process's " + moment.name + " #" +
                               std::to_string(moment.occurrence);
      // The signal came while the tool ran, and ended it.
      EXPECT_EQ(run.exitStatus, 128 + signal) << what << ": " << run.output;
      const std::string after = readFile(file);
      if (after == original) {
        ++outcomes.old;
      } else {
        EXPECT_TRUE(sameBytes(after, rewritten)) << what;
        ++outcomes.complete;
      }
      // Runs before the next round writes the file again, so it sees just what this signal left
      // behind.
      afterEach(signal);
    }
  }
  return outcomes;
}

// Returns the exit status of the signalled run, or -1 if no write to a temporary file was found.
// The write is looked up on the first call only and kept in `rewriting_` for later ones.
int SignalTest::signalWhileRewriting(const std::string& original, int signal,
                                     const RunOptions& options) {
  // A leftover of an earlier round must not pass for this run's file.
  for (const std::string& name : listDirectory(dir_.path())) {
    if (name != "run.txt") std::remove(path(name).c_str());
  }
  const std::string strace = findStrace();
  ScratchDirectory traces;
  const std::string traceFile = traces / "trace";
  RunOptions traced = options;
  if (!rewriting_) {
    // The first write of the new content, into the temporary file.
    writeFile(path("run.txt"), original);
    traced.runUnder = straceCommand(strace, traceFile);
    EXPECT_EQ(runTool({"run.txt"}, traced).exitStatus, 0);
    int temporary = -1;
    for (const TracedCall& call : readTrace(traceFile)) {
      // The descriptor this open returned identifies the file in later calls: after it returns 5,
      // the first write to 5 is the moment sought. A failed open returns a negative number and is
      // passed over.
      if (call.name == "openat" && call.arguments.find("O_CREAT") != std::string::npos &&
          call.arguments.find(".tsummary-") != std::string::npos) {
        temporary = static_cast<int>(call.returned());
      } else if (temporary >= 0 && call.name == "write" && call.firstArgument() == temporary) {
        rewriting_ = call;
        break;
      }
    }
    if (!rewriting_) {
      ADD_FAILURE() << "the traced run never wrote a temporary file";
      return -1;
    }
  }
  writeFile(path("run.txt"), original);
  traced.runUnder = straceCommand(strace, traceFile, signalAt(*rewriting_, signal));
  return runTool({"run.txt"}, traced).exitStatus;
}

void SignalTest::expectOnlyLeftovers() {
  for (const std::string& name : listDirectory(dir_.path())) {
    if (name == "run.txt") continue;
    EXPECT_TRUE(isLeftoverOf(name, "run.txt")) << name;
    // Removed once judged, so that the next run's leftovers are its own.
    std::remove(path(name).c_str());
  }
}

// SIGKILL cannot be handled, so the tool has no chance to clean up and a temporary file may stay,
// if its name has the right shape.
Outcomes SignalTest::killAtEachCall(std::size_t bytes) {
  return signalAtEachCall(bytes, {SIGKILL}, Rounds::everyAtEachCall,
                          [this](int) { expectOnlyLeftovers(); });
}

// These signals can be handled, so the directory must hold the file alone after each one.
Outcomes SignalTest::interruptAtEachCall(std::size_t bytes, Rounds rounds) {
  return signalAtEachCall(bytes, {SIGINT, SIGTERM, SIGHUP}, rounds, [this](int signal) {
    EXPECT_EQ(listDirectory(dir_.path()), Names{"run.txt"}) << "signal " << signal;
  });
}

}  // namespace tsummary::tooltest
