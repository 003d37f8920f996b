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

/// Names the temporary file (a full path, in the tool's UTF-8) that an
/// interrupt must remove from now on: the file numbered `fileNumber` on the
/// volume `device`, and only while the name still denotes it. Only while
/// interrupts are held. Allocates nothing: the file is already made.
void armTemporaryRemoval(std::string_view path, std::uint64_t device,
                         std::uint64_t fileNumber);

/// Stops removing it: it was removed or put in place. Only while
/// interrupts are held.
void disarmTemporaryRemoval();

/// Removes the temporary file, if one is named, and stops removing it: what
/// an unfinished replacement does when it is dropped. Holds interrupts
/// meanwhile, so not while they are held. Allocates nothing, since memory
/// running out may be why the replacement is dropped.
void removeArmedTemporary();

/// What the interrupt handler does: waits its turn, removes the temporary
/// file if one is named, and ends the process at once with `exitCode`,
/// running nothing else of the tool's.
[[noreturn]] void removeTemporaryAndEnd(UINT exitCode);

}  // namespace tsummary::windows

#endif  // TSUMMARY_SUMMARY_WINDOWS_TEMPORARY_REMOVAL_H_
