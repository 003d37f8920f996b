#ifndef TSUMMARY_SUMMARY_WINDOWS_SIGNAL_POLICY_H_
#define TSUMMARY_SUMMARY_WINDOWS_SIGNAL_POLICY_H_

// The Windows signal policy's handler (see summary/signal_policy.h), for
// its tests to run in a process of their own.

#include <windows.h>

namespace tsummary::windows {

/// What the interrupt handler does: waits its turn, removes the temporary
/// file if one is named (see TemporaryRemoval::removeOnSignal), and ends
/// the process at once with `exitCode`, running nothing else of the tool's.
[[noreturn]] void removeTemporaryAndEnd(UINT exitCode);

}  // namespace tsummary::windows

#endif  // TSUMMARY_SUMMARY_WINDOWS_SIGNAL_POLICY_H_
