#ifndef TSUMMARY_SUMMARY_WINDOWS_TEMPORARY_REMOVAL_H_
#define TSUMMARY_SUMMARY_WINDOWS_TEMPORARY_REMOVAL_H_

// The link between the replacement file and the interrupt handler: which
// temporary file an interrupt must remove. Windows runs the handler on a
// thread of its own, at the same time as the tool's own work, so the two
// take turns: the handler waits while the temporary file is being created
// and named, put in place, or removed.

#include <windows.h>

#include <cstdint>
#include <string_view>

namespace tsummary::windows {

/// While it lives, an interrupt waits. Not to be nested.
class InterruptsHeld {
 public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;
};

/// Names a temporary file (a full path, in the tool's UTF-8) that an
/// interrupt must remove from now on: the file numbered `fileNumber` on the
/// volume `device`, and only while the name still denotes it. Returns the
/// slot that holds it, or -1 when every slot is taken. Only while
/// interrupts are held. Allocates nothing: the file is already made.
int armTemporaryRemoval(std::string_view path, std::uint64_t device,
                        std::uint64_t fileNumber);

/// Stops removing the file in `slot`: it was removed or put in place. Only
/// while interrupts are held.
void disarmTemporaryRemoval(int slot);

/// Removes the temporary file in `slot`, if one is named there, and stops
/// removing it: what an unfinished replacement does when it is dropped.
/// Holds interrupts meanwhile, so not while they are held. Allocates
/// nothing, since memory running out may be why the replacement is dropped.
void removeArmedTemporary(int slot);

/// What the interrupt handler does: waits its turn, removes every temporary
/// file named, and ends the process at once with `exitCode`, running
/// nothing else of the tool's.
[[noreturn]] void removeTemporaryAndEnd(UINT exitCode);

}  // namespace tsummary::windows

#endif  // TSUMMARY_SUMMARY_WINDOWS_TEMPORARY_REMOVAL_H_
