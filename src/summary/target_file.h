#ifndef TSUMMARY_SUMMARY_TARGET_FILE_H_
#define TSUMMARY_SUMMARY_TARGET_FILE_H_

#include <optional>
#include <string>

#include "summary/fd.h"
#include "summary/file_status.h"
#include "summary/pass_failure.h"

namespace tsummary {

/// The directory entry a rewrite replaces, symbolic links resolved, so that
/// a path that is a link updates the file it points to and keeps the link.
/// Only the operations below, each platform's own, look inside it: where
/// the platform can, the directory is held open and everything after
/// finding it works relative to it, so a path swapped meanwhile cannot
/// redirect the rewrite: `name` is then the name in it. Windows has no
/// calls relative to an open directory, and holding one open would keep
/// others from renaming it: there `directory` is not open and `name` is
/// the file's full path.
struct TargetFile {
  Fd directory;
  std::string name;
  /// The path as the caller named it, which the last look follows afresh.
  std::string path;
  /// The directory may forbid removing and renaming files without the
  /// tool being able to see it beforehand (a FUSE or network mount whose
  /// server keeps such attributes): the first file made there is tried.
  bool mayForbidRemoving = false;
};

/// Finds the entry that `path` names.
std::optional<PassFailure> findTarget(const std::string& path, TargetFile& target);

/// Checks that the user may write the target (a read-only file fails here
/// and stays untouched) and that it is still the file `original` describes,
/// and opens it as `opened`, for the new file to take its attributes from.
/// Writes nothing to it, and where the platform can tell whether a file may
/// be written without opening it for writing, does not open it so: on an
/// overlay file system that alone would copy a file of the lower layer up
/// whole.
std::optional<PassFailure> openTargetToReplace(const TargetFile& target,
                                               const FileStatus& original,
                                               Fd& opened);

/// Looks up what the target's name denotes now: its status in `now`, or
/// the failure (ENOENT when nothing has the name).
SystemError lookAtTarget(const TargetFile& target, FileStatus& now);

/// The same, but with the path followed afresh, every directory and link
/// on the way (ENOENT where it no longer leads to the target's name in its
/// directory), and with the file's status as the file system has it now,
/// past any attributes a FUSE or network client has kept from earlier
/// (for seconds: a row its server got meanwhile would go unseen). A
/// regular file is opened afresh for it, read-only.
SystemError lookAtTargetAfresh(const TargetFile& target, FileStatus& now);

/// Whether the target's name still denotes the file `original` describes.
inline bool stillNames(const TargetFile& target, const FileStatus& original) {
  FileStatus now;
  return !lookAtTarget(target, now) && now.sameFileAs(original);
}

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_TARGET_FILE_H_
