#ifndef TSUMMARY_TESTS_SYSCALL_FAILURES_H_
#define TSUMMARY_TESTS_SYSCALL_FAILURES_H_

// Which system calls of a traced run to fail, with which errors, and how the
// run must then end.

#include <string>
#include <vector>

#include "failure_sweep.h"
#include "syscall_trace.h"

namespace tsummary::tooltest {

/// What a descriptor of the tool's is, known from the call that opened it.
enum class Role { other, input, directory, temporary, standardOutput };

/// One call to fail.
struct FailureCall {
  TracedCall call;
  /// What the descriptor it works on is.
  Role role = Role::other;
  /// How the run must end whatever the error; see expectationFor().
  Expectation expected;
};

/// The calls of a traced run on `name` to fail: every one from the first
/// that names the file on, but for those whose failure cannot be made
/// faithfully.
std::vector<FailureCall> callsToFail(const std::vector<TracedCall>& calls,
                                     const std::string& name);

/// The errors to fail a call with: those it can really give, EINTR where a
/// signal can interrupt it.
std::vector<std::string> errorsFor(const TracedCall& call);

/// How a run must end when `point` fails with `error`.
Expectation expectationFor(const FailureCall& point, const std::string& error);

}  // namespace tsummary::tooltest

#endif  // TSUMMARY_TESTS_SYSCALL_FAILURES_H_
