#ifndef TSUMMARY_SUMMARY_SIGNAL_POLICY_H_
#define TSUMMARY_SUMMARY_SIGNAL_POLICY_H_

// How the process treats signals while it rewrites files. Installed once by
// the program at start-up, in plain sight; the passes never change a signal
// disposition themselves, they only name the temporary file that a fatal
// signal must remove.

#include <string_view>

namespace tsummary {

/// Installs the policy:
/// - an interrupt, hangup, quit or termination removes the temporary file
///   named by armTemporaryRemoval, then ends the process by the same signal
///   as before (a signal the caller had set to be ignored stays ignored);
/// - SIGXFSZ is ignored, so that a write past the file size limit fails
///   with EFBIG, which is reported and cleaned up, instead of killing;
/// - SIGIO is ignored: the check for other writers holds a lease for an
///   instant, and another process opening the file just then makes the
///   kernel signal the holder.
/// processFile relies on it; call it before the first.
void installSignalPolicy();

/// Names the temporary file, in the directory open as `directoryFd`, that a
/// fatal signal must remove from now on.
void armTemporaryRemoval(int directoryFd, std::string_view name);

/// Stops removing it: it was removed or put in place.
void disarmTemporaryRemoval();

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_SIGNAL_POLICY_H_
