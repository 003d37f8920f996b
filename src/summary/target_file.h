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

/// Whether the target's name still denotes the file that was read, and
/// that file is unchanged: `read` is its status when it was opened. The
/// one place that says so. The whole path is followed afresh, every
/// directory and link on the way, and must end in the directory found at
/// the start (where the platform holds it open), at the same name: the
/// rename goes through that directory, which a directory moved meanwhile,
/// or a link pointed elsewhere, has taken out of the path. The file's
/// status is the file system's own, past any attributes a FUSE or network
/// client has kept (for seconds: a row its server got meanwhile would go
/// unseen); a regular file is opened afresh for it, read-only. Returns
/// nothing if so; otherwise nameReplaced where the path leads elsewhere or
/// the name to another file or to none, fileChanged where the file's size
/// or times differ, and the error at lookAgain where a look itself fails.
std::optional<PassFailure> lookAtTargetAfresh(const TargetFile& target, const FileStatus& read);

/// The platform's half of lookAtTargetAfresh, which alone calls it: the
/// status of what the target's name denotes, found afresh as described
/// there, in `now`; ENOENT where nothing has the name or the path leads
/// elsewhere.
SystemError statusAfresh(const TargetFile& target, FileStatus& now);

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_TARGET_FILE_H_
