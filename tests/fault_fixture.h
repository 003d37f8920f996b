#ifndef TSUMMARY_TESTS_FAULT_FIXTURE_H_
#define TSUMMARY_TESTS_FAULT_FIXTURE_H_

// What the fault tests share: realistic input, comparisons that do not print
// megabytes, and a scratch directory to break things in. Whatever happens,
// the file must end up either exactly as it was or exactly rewritten.

#include <gtest/gtest.h>
#include <sched.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "syscall_trace.h"
#include "tool_runner.h"

namespace tsummary::tooltest {

/// Whether the tests, and so the tool, are built with AddressSanitizer, whose
/// runtime owns the allocator and reserves terabytes of address space; so
/// does ThreadSanitizer's, which counts as the same here.
inline constexpr bool kAddressSanitizer =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

/// Skips the running test where the tool cannot run under an address-space
/// limit: a sanitizer reserves terabytes of it, and a launcher's own
/// libraries and code buffers, which the limit binds too, take far more than
/// the tool's memory (tight, an emulator fails to load; looser, it can hang
/// for good).
#define SKIP_UNLESS_ADDRESS_SPACE_CAN_BE_LIMITED()                                  \
  if (::tsummary::tooltest::kAddressSanitizer)                                     \
    GTEST_SKIP() << "a sanitizer reserves terabytes of address space and cannot "  \
                    "run under an address-space limit";                            \
  SKIP_IF_LAUNCHED("an address-space limit binds the launcher itself, not the "    \
                   "tool's own memory")

/// Whether the tool is built with ThreadSanitizer, whose shadow memory
/// takes several bytes more for every byte the tool holds.
inline constexpr bool kThreadSanitizer =
#if defined(__SANITIZE_THREAD__)
    true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

/// A plausible simulation output of about `bytes` bytes, with LF line ends
/// so that the rewrite changes every line.
std::string simulationOutput(std::size_t bytes);

/// Compares large contents without printing them: where they part is enough.
::testing::AssertionResult sameBytes(const std::string& actual,
                                     const std::string& expected);

/// Whether `name` is what the tool leaves of `file` after a fatal signal:
/// recognisable, and not a name a later run over "*.txt" would pick up.
bool isLeftoverOf(const std::string& name, const std::string& file);

/// The process that holds a lease on the file `fileNumber` names, and how
/// many it holds in all; 0 and 0 when none does. The tool holds one on a
/// file while it keeps watch for writers.
std::pair<int, int> leaseHolderOf(const std::string& fileNumber);

/// Whether a lease that `holder` holds is being broken: someone waits to
/// open its file for writing, or to truncate it.
bool aLeaseOfIsBreaking(int holder);

/// Which file `path` is, as the kernel lists leases: "MAJOR:MINOR:NUMBER",
/// its device and its number there. The device is part of it because the
/// list is the whole machine's: another test's mount numbers its own files
/// from the same small numbers. "" if it cannot be had.
std::string fileNumberOf(const std::string& path);

/// Waits until `seen` says that something another process will certainly
/// do has happened, looking again after each short pause; false only if it
/// never did within a minute, a guard against a hang rather than a bound
/// any run comes near.
bool waitFor(const std::function<bool()>& seen);

/// Waits until `seen` says that something another process will certainly
/// do in `directory` has happened, looking again at each change of the
/// names there; false only if it never did within a minute, a guard
/// against a hang.
bool waitInDirectoryFor(const std::string& directory, const std::function<bool()>& seen);

/// Opens `path` to append `row`, as a simulation reopening its output
/// does. The open waits while the tool keeps watch on the file.
void appendRow(const std::string& path, const std::string& row);

/// Pins this process, and so the tools it starts, to one of the processors
/// it may use, for as long as it lives: there the tool reads on one thread,
/// making the same calls in the same order in every run, so that strace's
/// Nth call of a kind is the same one each time (each thread counts its
/// own).
class OneProcessor {
 public:
  OneProcessor();
  ~OneProcessor();
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;

 private:
  cpu_set_t processors_;
  bool pinned_ = false;
};

class FaultTest : public ::testing::Test {
 protected:
  using Names = std::vector<std::string>;

  std::string path(const std::string& name) const { return dir_ / name; }
  RunOptions inDirectory() const { return tooltest::inDirectory(dir_.path()); }

  /// The tool's result on `original`, made once in a directory of its own.
  static std::string rewrittenBy(const std::string& original);

  /// The run refused to replace run.txt, which holds exactly `content`, with
  /// nothing left beside it, and gave one of `reasons` (what follows
  /// "Error writing run.txt" on its line).
  void expectWriteRefused(const ToolRun& run, const std::string& content,
                          const std::vector<std::string>& reasons) const;

  ScratchDirectory dir_;
};

/// How often a file stopped by a signal was found old and complete.
struct Outcomes {
  int old = 0, complete = 0;
};

/// Skips the running test, saying why, where strace cannot aim at the
/// tool's own system calls: a launcher's (an emulator's, wine's) calls are
/// not the tool's, and without strace nothing aims at all.
#define SKIP_UNLESS_THE_TOOLS_CALLS_CAN_BE_AIMED_AT()                             \
  SKIP_IF_LAUNCHED("strace would aim at the launcher's calls, not the tool's");  \
  SKIP_UNLESS_STRACE_IS_FOUND()

class SignalTest : public FaultTest {
 protected:
  /// Which signals each chosen call gets.
  enum class Rounds {
    oneAtEachCall,    // the signals in turn, one at each call
    everyAtEachCall,  // every one of them at each call
  };

  /// Runs the tool on a file of about `bytes` bytes once, traced, to list
  /// its system calls from its first look at the file on; then again for
  /// each of them (but the middle ones of a run of alike calls) with a
  /// signal of `signals` that strace sends as the tool makes that call
  /// (signalAt). After each, the run must have ended by that signal, the
  /// file must be the original or the complete rewrite, and
  /// `afterEach(signal)` looks at the rest. The tool runs on one processor,
  /// where it reads on one thread, so that each run makes the same calls.
  Outcomes signalAtEachCall(std::size_t bytes, const std::vector<int>& signals, Rounds rounds,
                            const std::function<void(int)>& afterEach);

  /// Checks after a SIGKILL: anything beside run.txt is a recognisable
  /// leftover, which is then removed for the next round.
  void expectOnlyLeftovers();

  /// A SIGKILL at each chosen call, each followed by expectOnlyLeftovers.
  Outcomes killAtEachCall(std::size_t bytes);

  /// An interrupt, a termination and a hangup, as `rounds` says: after
  /// each, nothing is left beside the file.
  Outcomes interruptAtEachCall(std::size_t bytes, Rounds rounds);

  /// Starts the tool on run.txt, which holds `original`, as `options` say,
  /// and has strace send `signal` as the tool writes the new content, its
  /// temporary file there; returns the exit status as the shell sees it.
  int signalWhileRewriting(const std::string& original, int signal, const RunOptions& options);

 private:
  // The call signalWhileRewriting aims at, found by its first traced run.
  std::optional<TracedCall> rewriting_;
};

}  // namespace tsummary::tooltest

#endif  // TSUMMARY_TESTS_FAULT_FIXTURE_H_
