#ifndef TSUMMARY_SUMMARY_TEMPORARY_REMOVAL_H_
#define TSUMMARY_SUMMARY_TEMPORARY_REMOVAL_H_

// The note of which temporary file to remove should a signal end the run
// (an interrupt, a hangup, a fault: see installSignalPolicy). Files are
// rewritten one after another, so the run has one such note: a slot that
// the signal policy's handler reads. What the slot holds is each
// platform's, kept in its temporary_removal.cc alone: a POSIX handler
// interrupts the tool's own code and may only read what is complete, a
// Windows handler runs on a thread of its own and takes turns with it.

#include <string_view>

#include "summary/file_status.h"
#include "summary/target_file.h"

namespace tsummary {

/// The one holder of the note: names the file when it is made, lets it go
/// when it is in place (or holds the unfinished new file alone no more),
/// and removes it when the replacement is dropped unfinished, which
/// allocates nothing, since memory running out may be why it is dropped.
class TemporaryRemoval {
 public:
  TemporaryRemoval() = default;
  TemporaryRemoval(const TemporaryRemoval&) = delete;
  TemporaryRemoval& operator=(const TemporaryRemoval&) = delete;
  /// Removes a file still named, if the name still denotes it.
  ~TemporaryRemoval();

  /// Names the file `name` beside `target`, which is `file`, for removal.
  /// With the signals held, together with making the file: a signal in
  /// between would leave it behind. The slot is complete before a handler
  /// can see it named.
  void arm(const TargetFile& target, std::string_view name, const FileStatus& file);

  /// Stops removing it. With the signals held, in the step that puts it
  /// in place.
  void release();

  /// Removes the file now, if its name still denotes it, and stops
  /// removing it. Returns false where it may still be there, under its
  /// name: the removal, or the look that comes first, failed. True where
  /// none was named. Allocates nothing.
  bool removeNow();

  /// What the signal policy's handler does with the note: removes the file
  /// named, if its name still denotes it. Only what a handler may call, and
  /// nothing that allocates. The run ends right after: on Windows the
  /// handler keeps its turn, so that the tool's own thread starts no other
  /// step meanwhile.
  static void removeOnSignal();

 private:
  // Whether this holder named the file in the slot.
  bool armed_ = false;
};

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_TEMPORARY_REMOVAL_H_
