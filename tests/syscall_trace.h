#ifndef TSUMMARY_TESTS_SYSCALL_TRACE_H_
#define TSUMMARY_TESTS_SYSCALL_TRACE_H_

// The tool's system calls as strace records them, the strace command lines
// that record them or tamper with one of them (make it fail, send a signal
// as it is made), and runs that strace holds at a chosen call while the
// test acts: a moment hit by the call, never by the clock.

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tool_runner.h"

namespace tsummary::tooltest {

/// Skips the running test, saying why, when strace is not on PATH.
#define SKIP_UNLESS_STRACE_IS_FOUND()                                         \
  if (::tsummary::tooltest::findStrace().empty())                             \
  GTEST_SKIP() << "strace is not installed (tools/install-build-deps "        \
                  "installs it)"

/// Skips the running test, saying why, when a traced run recorded no call.
#define SKIP_IF_NOTHING_WAS_TRACED(calls)                                     \
  if ((calls).empty())                                                        \
  GTEST_SKIP() << "strace traced nothing: tracing (ptrace) is not permitted here"

/// One system call of a traced run.
struct TracedCall {
  std::string name;       ///< "pread64"
  std::string arguments;  ///< between the parentheses, as strace shows them
  std::string result;     ///< after the " = ": "3", "-1 EIO (...)", "?"
  /// Which call of this name it was in the whole run, from 1: what strace's
  /// "when=" counts.
  int occurrence = 0;
  /// Whether strace made this call fail.
  bool injected = false;
  /// The process (or thread) that made it, as strace shows it.
  int process = 0;
  /// Whether strace stopped the process (stopAfter) once it returned.
  bool stoppedAfter = false;

  /// The first argument as a number (a descriptor, say); -1 if it is not one.
  int firstArgument() const;
  /// The value returned as a number; -1 for a failure or none.
  long returned() const;
  /// As strace showed it, long strings shortened.
  std::string text() const;
};

/// strace's path, or empty when it is not on PATH.
std::string findStrace();

/// The calls recorded in `traceFile`, in order. Works for traces of one
/// process, as the tool's are.
std::vector<TracedCall> readTrace(const std::string& traceFile);

/// The words that run a program under strace, following its children too,
/// recording every call in `traceFile`; with `tampering` (as
/// "pread64:error=EIO:when=5", or signalAt's or stopAfter's), also
/// tampering with that call. A sanitized build runs there without its leak
/// check, which cannot work traced.
std::vector<std::string> straceCommand(const std::string& strace,
                                       const std::string& traceFile,
                                       const std::string& tampering = "");

/// Runs the tool with `arguments` as `options` say, under `strace`,
/// recording into `traceFile`; returns the calls it made, and the run in
/// `run` if given. A run on a tree made alike makes the same calls: this
/// one tells which to aim at in the next.
std::vector<TracedCall> tracedRun(const std::string& strace, const std::string& traceFile,
                                  const std::vector<std::string>& arguments, RunOptions options,
                                  ToolRun* run = nullptr);

/// The tampering that sends `signal` to the process as it enters `call`
/// (the same call of a run that makes the same calls). SIGKILL ends it
/// before the call is made; any other signal comes once the call returns.
std::string signalAt(const TracedCall& call, int signal);

/// The tampering that stops the process (SIGSTOP) once `call` returns, for
/// a HeldRun. A call that a signal interrupts (one that waits, or a rename
/// on an overlay that copies a file up) is made again once the process goes
/// on: to hold the process after such a call, stop it after the next.
std::string stopAfter(const TracedCall& call);

/// The call that `calls` shows just before the first one that `matches`,
/// made by the same process: a stop after it holds the process just before
/// that call. Null when none matches, or it is the process's first.
const TracedCall* callBefore(const std::vector<TracedCall>& calls,
                             const std::function<bool(const TracedCall&)>& matches);

/// The call that `calls` shows just after the first one that `matches`,
/// made by the same process. Null when none matches, or it is the last.
const TracedCall* callAfter(const std::vector<TracedCall>& calls,
                            const std::function<bool(const TracedCall&)>& matches);

/// A run of the tool under strace that strace stops once a chosen call has
/// returned (stopAfter), and that stays stopped until the test lets it go:
/// whatever the test does in between happens at that moment, however
/// loaded the machine.
class HeldRun {
 public:
  /// Starts the tool with `arguments` as `options` say, under `strace`,
  /// recording into `traceFile` and stopping as `stop` (stopAfter's) says.
  HeldRun(const std::string& strace, const std::string& traceFile, const std::string& stop,
          const std::vector<std::string>& arguments, RunOptions options);
  /// Lets the tool go and waits for the run, if the test did not.
  ~HeldRun();
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;

  /// Waits until strace holds the tool; false if the run ended without
  /// coming to the call.
  bool held();
  /// The held tool's process id; 0 before it is held.
  int pid() const { return pid_; }
  /// Lets the held tool go on and waits for the run to end.
  const ToolRun& finish();
  /// Lets the held tool go on, and says whether the run then ends by
  /// itself; if not, `release` is called, which must make it end (a
  /// stalled run fails its test instead of hanging it).
  bool finishesByItself(const std::function<void()>& release);
  /// Once finished: the run, the calls traced, and the call it was held
  /// after (null if it never was).
  const ToolRun& run() const { return run_; }
  const std::vector<TracedCall>& calls() const { return calls_; }
  const TracedCall* heldAfter() const;

  /// How long a wait for the tool may take before the test gives up on it:
  /// only a guard against a hang, far beyond any run here.
  static constexpr int kHangGuardMilliseconds = 60000;

 private:
  void resume();

  std::string traceFile_;
  std::string traced_;  // what the trace held when last read
  ToolRun run_;
  std::vector<TracedCall> calls_;
  std::thread tool_;
  int ended_[2] = {-1, -1};  // a pipe its writer closes once the run has ended
  int pid_ = 0;
  bool finished_ = false;
};

}  // namespace tsummary::tooltest

#endif  // TSUMMARY_TESTS_SYSCALL_TRACE_H_
