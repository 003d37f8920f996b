#ifndef TSUMMARY_SUMMARY_POSIX_TEMPORARY_REMOVAL_H_
#define TSUMMARY_SUMMARY_POSIX_TEMPORARY_REMOVAL_H_

// The link between the replacement file and the signal policy: which
// temporary file a fatal signal must remove.

#include <signal.h>

#include <cstdint>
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

/// Whether one of the signals the policy handles waits, held back.
bool fatalSignalWaits();

/// Names the temporary file, in the directory open as `directoryFd`, that a
/// fatal signal must remove from now on: the file numbered `fileNumber` on
/// `device`, and only while the name still denotes it.
void armTemporaryRemoval(int directoryFd, std::string_view name, std::uint64_t device,
                         std::uint64_t fileNumber);

/// Removes the file `name` in the directory open as `directoryFd` if the
/// name still denotes the file numbered `fileNumber` on `device`. Returns
/// 0, or the errno of the look or the removal: ESTALE when the name
/// denotes another file, which stays. Only async-signal-safe calls.
int removeIfStill(int directoryFd, const char* name, std::uint64_t device,
                  std::uint64_t fileNumber);

/// Stops removing it: it was removed or put in place.
void disarmTemporaryRemoval();

/// Removes the temporary file named for removal, if its name still
/// denotes it, and stops removing it: what an unfinished replacement does
/// when it is dropped. Allocates nothing.
void removeArmedTemporary();

}  // namespace tsummary::posix

#endif  // TSUMMARY_SUMMARY_POSIX_TEMPORARY_REMOVAL_H_
