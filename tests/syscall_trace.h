#ifndef TSUMMARY_TESTS_SYSCALL_TRACE_H_
#define TSUMMARY_TESTS_SYSCALL_TRACE_H_

// The tool's system calls as strace records them, and the strace command
// lines that record them or make one of them fail.

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tsummary::tooltest {

/// Skips the running test, saying why, when strace is not on PATH.
#define SKIP_UNLESS_STRACE_IS_FOUND()                                         \
  if (::tsummary::tooltest::findStrace().empty())                             \
  GTEST_SKIP() << "strace is not installed (tools/install-build-deps long "   \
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
/// recording every call in `traceFile`; with `failure` (as
/// "pread64:error=EIO:when=5"), also making that call fail. A sanitized
/// build runs there without its leak check, which cannot work traced.
std::vector<std::string> straceCommand(const std::string& strace,
                                       const std::string& traceFile,
                                       const std::string& failure = "");

}  // namespace tsummary::tooltest

#endif  // TSUMMARY_TESTS_SYSCALL_TRACE_H_
