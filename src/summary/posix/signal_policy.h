#ifndef TSUMMARY_SUMMARY_POSIX_SIGNAL_POLICY_H_
#define TSUMMARY_SUMMARY_POSIX_SIGNAL_POLICY_H_

// What the replacement asks of the POSIX signal policy (see
// summary/signal_policy.h): to hold its signals back for a step, and
// whether one waits.

#include <signal.h>

namespace tsummary::posix {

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

/// Whether one of the signals the policy handles waits, held back.
bool fatalSignalWaits();

}  // namespace tsummary::posix

#endif  // TSUMMARY_SUMMARY_POSIX_SIGNAL_POLICY_H_
