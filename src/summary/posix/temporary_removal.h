#ifndef TSUMMARY_SUMMARY_POSIX_TEMPORARY_REMOVAL_H_
#define TSUMMARY_SUMMARY_POSIX_TEMPORARY_REMOVAL_H_

// What the POSIX note of a temporary file (see summary/temporary_removal.h)
// shares with the settlement of a swap: a removal by a name in an open
// directory, which a handler may make too.

#include <cstdint>

namespace tsummary::posix {

/// Removes the file `name` in the directory open as `directoryFd` if the
/// name still denotes the file numbered `fileNumber` on `device`. Returns
/// 0, or the errno of the look or the removal: ESTALE when the name
/// denotes another file, which stays. Only async-signal-safe calls.
int removeIfStill(int directoryFd, const char* name, std::uint64_t device,
                  std::uint64_t fileNumber);

}  // namespace tsummary::posix

#endif  // TSUMMARY_SUMMARY_POSIX_TEMPORARY_REMOVAL_H_
