#ifndef TSUMMARY_SUMMARY_SIGNAL_POLICY_H_
#define TSUMMARY_SUMMARY_SIGNAL_POLICY_H_

// How the process treats signals while it rewrites files. Installed once by
// the program at start-up, in plain sight; the passes never change a signal
// disposition themselves, they only name the temporary file that a fatal
// signal must remove.

#include <signal.h>

#include <string_view>

namespace tsummary {

/// Installs the policy:
/// - every signal whose default action ends the process (an interrupt, a
///   hangup, a closed pipe, a timer, a CPU-time limit, the real-time
///   signals, a fault...) removes the temporary file named by
///   armTemporaryRemoval, then ends the process by the same signal, with
///   its core dump where the default makes one. SIGKILL and SIGSTOP cannot
///   be caught. A signal the caller had set to be ignored stays ignored;
/// - SIGXFSZ is ignored, so that a write past the file size limit fails
///   with EFBIG, which is reported and cleaned up, instead of killing;
/// - SIGIO is ignored: the check for other writers holds a lease for an
///   instant, and another process opening the file just then makes the
///   kernel signal the holder.
/// processFile relies on it; call it before the first.
void installSignalPolicy();

/// Holds back the signals the policy handles while it lives, so that a
/// temporary file can be created and named for removal as one step: a
/// signal in between would leave it behind. They arrive when it goes.
class FatalSignalsHeld {
 public:
  FatalSignalsHeld();
  ~FatalSignalsHeld();
  FatalSignalsHeld(const FatalSignalsHeld&) = delete;
  FatalSignalsHeld& operator=(const FatalSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

/// Names the temporary file, in the directory open as `directoryFd`, that a
/// fatal signal must remove from now on.
void armTemporaryRemoval(int directoryFd, std::string_view name);

/// Stops removing it: it was removed or put in place.
void disarmTemporaryRemoval();

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_SIGNAL_POLICY_H_
