#ifndef TSUMMARY_SUMMARY_REPLACEMENT_FILE_H_
#define TSUMMARY_SUMMARY_REPLACEMENT_FILE_H_

#include <optional>
#include <string>
#include <string_view>

#include "summary/fd.h"
#include "summary/file_status.h"
#include "summary/input_file.h"
#include "summary/pass_failure.h"
#include "summary/target_file.h"
#include "summary/temporary_removal.h"

namespace tsummary {

/// The new content of a file, written to a temporary file beside it and put
/// in its place in one step, so that the file is at every moment either its
/// old self or its complete new self. Until commit() the original is never
/// touched, and the destructor removes the temporary file.
///
/// Where the file system can, the step is a swap of the two names, which
/// keeps the original under the temporary name until what others did in
/// the moment before is settled (see settleExchange); elsewhere it is a
/// rename over the original.
///
/// While it exists, an interrupt or a fatal signal removes the temporary
/// file too (see installSignalPolicy); only an uncatchable kill or a crash
/// can leave one behind, recognisable by its name: "." + the file's name +
/// ".tsummary-XXXXXXXX.tmp". Nothing is ever removed by that name without
/// checking first that it still denotes the file the tool made.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

  /// Finds the file `path` names, checks that it may be written and is
  /// still the file `original` describes, then creates the temporary file
  /// with the original's attributes.
  std::optional<PassFailure> open(const std::string& path, const FileStatus& original);

  /// Where the new content goes.
  NativeHandle fd() const { return fd_.get(); }

  /// Gives the new file what writing it took off (where the platform's
  /// writes take any attribute off), then flushes the new content to disk
  /// and closes it; call after the last write to fd(), before commit().
  std::optional<PassFailure> flushToDisk();

  /// Whether the file's name still denotes the original that open() was
  /// given, unchanged (see lookAtTargetAfresh).
  std::optional<PassFailure> lookAtOriginal() const {
    return lookAtTargetAfresh(target_, original_);
  }

  /// Puts the new content in the place of `input`, the original, which has
  /// been keeping watch for writers since the last look, and flushes the
  /// directory. Lets the writers go on once that is settled.
  std::optional<PassFailure> commit(InputFile& input);

  /// After `failure`, whichever step it stopped: removes the temporary
  /// file if it is still the tool's, and names it in `failure` where it
  /// stays, so that nothing is left unnamed. Allocates nothing.
  void abandon(PassFailure& failure);

 private:
  // What the platform does, each a whole step, in the order open() and
  // commit() give them. The temporary file, named for removal as it is
  // made, and giving it what the original (open as `source`) has:
  std::optional<PassFailure> createTemporary();
  std::optional<PassFailure> takeAttributesFrom(const Fd& source);
  // Why the call that makes the temporary file failed with `error`, an
  // errno value: a directory that refuses the user a new file is told
  // apart, on every platform, from the rest.
  static PassFailure failureToCreate(int error);
  // How swapping the names went: `swapped`, with what settling the swap
  // found in `failure`; or not swapped, `failure` saying why, or nothing
  // where the platform or the file system cannot swap names at all.
  struct Exchange {
    bool swapped = false;
    std::optional<PassFailure> failure;
  };
  // Swaps the names and settles what others did in the moment before (see
  // settleExchange), as one step for a signal.
  Exchange exchangeWithOriginal(InputFile& input);
  // The new file takes the original's name, replacing it.
  std::optional<PassFailure> renameOverOriginal(InputFile& input);
  std::optional<PassFailure> flushDirectory();

  TargetFile target_;
  FileStatus original_;
  Fd fd_;
  // The new file, read-only, to keep watch for writers on once fd_ is
  // closed, and which file it is.
  Fd watch_;
  FileStatus written_;
  // The original's file capability (Linux), which the first write takes
  // off the new file: it goes on in flushToDisk. Empty for none.
  std::string capability_;
  std::string temporaryName_;
  // After target_, whose directory it may need: it goes first.
  TemporaryRemoval removal_;
};

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_REPLACEMENT_FILE_H_
