#include "fault_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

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
  std::string file;  // "MAJOR:MINOR:NUMBER"
};

std::vector<Lease> leases() {
  std::vector<Lease> found;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, state, mode;
    Lease lease;
    fields >> number >> kind;
    if (kind != "LEASE") continue;  // a lock, or a waiter's line ("->")
    fields >> state >> mode >> lease.holder >> lease.file;
    found.push_back(lease);
  }
  return found;
}

}  // namespace

std::pair<int, int> leaseHolderOf(const std::string& fileNumber) {
  int holder = 0, held = 0;
  const std::vector<Lease> all = leases();
  for (const Lease& lease : all) {
    if (!fileNumber.empty() && lease.file == fileNumber) holder = lease.holder;
  }
  for (const Lease& lease : all) held += holder != 0 && lease.holder == holder;
  return {holder, held};
}

std::string fileNumberOf(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return "";
  // As the kernel prints it: the device's numbers in two hex digits at least.
  char device[32];
  std::snprintf(device, sizeof device, "%02x:%02x:", major(status.st_dev), minor(status.st_dev));
  return device + std::to_string(status.st_ino);
}

void appendRow(const std::string& path, const std::string& row) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(::write(fd, row.data(), row.size()), ssize_t(row.size()));
  ::close(fd);
}

bool waitFor(const std::function<bool()>& seen) {
  for (int wait = 0; wait < 3000; ++wait) {
    if (seen()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}


std::string simulationOutput(std::size_t bytes) {
  std::string text = "#Run 42\n#ReactantName A\n#ReactantName B\n#ReactantName C\n";
  std::mt19937 random(7);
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
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
    ++at;
  }
  return ::testing::AssertionFailure()
         << actual.size() << " bytes where " << expected.size()
         << " were expected, first difference at byte " << at;
}

bool isLeftoverOf(const std::string& name, const std::string& file) {
  static const std::regex shape(R"(\.(.*)\.tsummary-[A-Za-z0-9]{8}\.tmp)");
  std::smatch match;
  return std::regex_match(name, match, shape) && match[1] == file;
}

std::string FaultTest::rewrittenBy(const std::string& original) {
  ScratchDirectory elsewhere;
  writeFile(elsewhere / "run.txt", original);
  ToolRun run = runTool({"run.txt"}, tooltest::inDirectory(elsewhere.path()));
  EXPECT_EQ(run.exitStatus, 0);
  return readFile(elsewhere / "run.txt");
}

void FaultTest::expectWriteRefused(const ToolRun& run, const std::string& content,
                                   const std::vector<std::string>& reasons) const {
  EXPECT_EQ(run.exitStatus, 255);
  EXPECT_TRUE(std::any_of(reasons.begin(), reasons.end(), [&run](const std::string& reason) {
    return run.output.ends_with("Error writing run.txt" + reason + "\nError processing run.txt\n");
  })) << run.output;
  EXPECT_TRUE(sameBytes(readFile(path("run.txt")), content));
  EXPECT_EQ(listDirectory(dir_.path()), Names{"run.txt"});
}

Outcomes SignalTest::stopRepeatedly(std::size_t bytes, const std::vector<int>& signals,
                                    const std::function<void(int, int)>& afterEach) {
  const std::string original = simulationOutput(bytes);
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

int SignalTest::signalWhileRewriting(const std::string& original, int signal,
                                     const RunOptions& options, bool& caught) {
  // A leftover of an earlier round must not pass for this run's file.
  for (const std::string& name : listDirectory(dir_.path())) {
    if (name != "run.txt") std::remove(path(name).c_str());
  }
  writeFile(path("run.txt"), original);
  int pid = startTool({"run.txt"}, options);
  caught = false;
  // The temporary file lives for the whole write-back, tens of
  // milliseconds for the files used here: looking every 50 microseconds
  // finds it.
  for (int look = 0; look < 200000 && !caught; ++look) {
    for (const std::string& name : listDirectory(dir_.path())) {
      if (isLeftoverOf(name, "run.txt")) caught = true;
    }
    if (!caught) {
      // Ended already? Asked without reaping it, for waitForTool.
      siginfo_t info = {};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == pid) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
  if (caught) ::kill(pid, signal);
  return waitForTool(pid);
}

void SignalTest::expectOnlyLeftovers() {
  for (const std::string& name : listDirectory(dir_.path())) {
    if (name == "run.txt") continue;
    EXPECT_TRUE(isLeftoverOf(name, "run.txt")) << name;
    std::remove(path(name).c_str());
  }
}

Outcomes SignalTest::killRepeatedly(std::size_t bytes, int kills) {
  return stopRepeatedly(bytes, std::vector<int>(static_cast<std::size_t>(kills), SIGKILL),
                        [this](int, int) { expectOnlyLeftovers(); });
}

Outcomes SignalTest::interruptRepeatedly(std::size_t bytes, int rounds) {
  // A Windows program is interrupted by Ctrl-C alone, which wine makes of
  // SIGINT; wine ends its process at once on the others, as Windows ends a
  // program that is killed.
  const std::vector<int> interrupts =
      kWindowsProgram ? std::vector<int>{SIGINT} : std::vector<int>{SIGINT, SIGTERM, SIGHUP};
  std::vector<int> signals;
  for (int round = 0; round < rounds; ++round) {
    signals.insert(signals.end(), interrupts.begin(), interrupts.end());
  }
  return stopRepeatedly(bytes, signals, [this](int signal, int status) {
    // A signal that comes before wine has taken it over ends wine's process
    // as it ends any.
    EXPECT_TRUE(status == 0 || status == 128 + signal ||
                (kWindowsProgram && status == kControlCExitStatus))
        << status;
    EXPECT_EQ(listDirectory(dir_.path()), Names{"run.txt"}) << "signal " << signal;
  });
}

}  // namespace tsummary::tooltest
