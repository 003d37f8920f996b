#ifndef TSUMMARY_SUMMARY_SIGNAL_POLICY_H_
#define TSUMMARY_SUMMARY_SIGNAL_POLICY_H_

// How the process treats signals (on Windows, console interrupts) while it
// rewrites files. Installed once by the program at start-up, in plain sight;
// the passes never change a disposition themselves, they only name the
// temporary file that an interrupt must remove (see TemporaryRemoval).

namespace tsummary {

/// Installs the policy. On POSIX systems:
/// - every signal whose default action ends the process (an interrupt, a
///   hangup, a closed pipe, a timer, a CPU-time limit, the real-time
///   signals, a fault...) removes the temporary file being written, then
///   ends the process by the same signal, with
///   its core dump where the default makes one. SIGKILL and SIGSTOP cannot
///   be caught. A signal the caller had set to be ignored stays ignored;
/// - SIGXFSZ is ignored, so that a write past the file size limit fails
///   with EFBIG, which is reported and cleaned up, instead of killing;
/// - SIGIO is ignored: the check for other writers holds a lease for an
///   instant, and another process opening the file just then makes the
///   kernel signal the holder.
/// On Windows, an interrupt (Ctrl-C, Ctrl-Break, the console closing)
/// removes the temporary file and ends the process.
/// processFile relies on it; call it before the first.
void installSignalPolicy();

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_SIGNAL_POLICY_H_
