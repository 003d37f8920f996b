#ifndef TSUMMARY_SUMMARY_POSIX_TEMPORARY_REMOVAL_H_
#define TSUMMARY_SUMMARY_POSIX_TEMPORARY_REMOVAL_H_

// The link between the replacement file and the signal policy: which
// temporary file a fatal signal must remove.

#include <signal.h>

#include <string_view>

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

/// Names the temporary file, in the directory open as `directoryFd`, that a
/// fatal signal must remove from now on.
void armTemporaryRemoval(int directoryFd, std::string_view name);

/// Stops removing it: it was removed or put in place.
void disarmTemporaryRemoval();

}  // namespace tsummary::posix

#endif  // TSUMMARY_SUMMARY_POSIX_TEMPORARY_REMOVAL_H_
