#ifndef TSUMMARY_SUMMARY_REPLACEMENT_FILE_H_
#define TSUMMARY_SUMMARY_REPLACEMENT_FILE_H_

#include <optional>
#include <string>

#include "summary/fd.h"
#include "summary/file_status.h"
#include "summary/pass_failure.h"
#include "summary/target_file.h"

namespace tsummary {

/// The new content of a file, written to a temporary file beside it and put
/// in its place by one rename, so that the file is at every moment either
/// its old self or its complete new self. Until commit() succeeds the
/// original is never touched, and the destructor removes the temporary file.
///
/// While it exists, an interrupt or a fatal signal removes the temporary
/// file too (see installSignalPolicy); only an uncatchable kill or a crash
/// can leave one behind, recognisable by its name: "." + the file's name +
/// ".tsummary-XXXXXXXX.tmp".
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

  /// Flushes the new content to disk and closes it; call before commit().
  std::optional<PassFailure> flushToDisk();

  /// Looks up what the file's name denotes now (see lookAtTarget).
  int lookAtName(FileStatus& now) const { return lookAtTarget(target_, now); }

  /// Renames the new content over the file and flushes the directory.
  std::optional<PassFailure> commit();

 private:
  // What the platform decides: the temporary file, and giving it what the
  // original (open as `source`) has, which returns 0 or errno.
  std::optional<PassFailure> createTemporary();
  int takeAttributesFrom(const Fd& source);

  TargetFile target_;
  FileStatus original_;
  Fd fd_;
  std::string temporaryName_;
  bool committed_ = false;
};

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_REPLACEMENT_FILE_H_
