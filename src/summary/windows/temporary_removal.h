#ifndef TSUMMARY_SUMMARY_WINDOWS_TEMPORARY_REMOVAL_H_
#define TSUMMARY_SUMMARY_WINDOWS_TEMPORARY_REMOVAL_H_

// What the Windows note of a temporary file (see
// summary/temporary_removal.h) has beyond the note itself. Windows runs the
// interrupt handler on a thread of its own, at the same time as the tool's
// own work, so the two take turns: the handler waits while the temporary
// file is being created and named, put in place, or removed.

namespace tsummary::windows {

/// While it lives, an interrupt waits. Not to be nested; the note's arm()
/// and release() only while it lives, its destructor only while none does.
class InterruptsHeld {
 public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;
};

}  // namespace tsummary::windows

#endif  // TSUMMARY_SUMMARY_WINDOWS_TEMPORARY_REMOVAL_H_
