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
/// Where the platform can, the directory is held open and everything after
/// finding it works relative to it, so a path swapped meanwhile cannot
/// redirect the rewrite: `name` is then the name in it; otherwise
/// `directory` is not open and `name` is the file's full path.
struct TargetFile {
  Fd directory;
  std::string name;
};

/// Finds the entry that `path` names.
std::optional<PassFailure> findTarget(const std::string& path, TargetFile& target);

/// Opens the target for writing, without truncating it: the check that the
/// file may be written at all (a read-only file fails here and stays
/// untouched), and that it is still the file `original` describes.
std::optional<PassFailure> openTargetForWriting(const TargetFile& target,
                                                const FileStatus& original,
                                                Fd& opened);

/// Whether the target's name still denotes the file `original` describes.
bool stillNames(const TargetFile& target, const FileStatus& original);

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_TARGET_FILE_H_
