#ifndef TSUMMARY_SUMMARY_TARGET_FILE_H_
#define TSUMMARY_SUMMARY_TARGET_FILE_H_

#include <sys/stat.h>

#include <optional>
#include <string>

#include "summary/fd.h"
#include "summary/pass_failure.h"

namespace tsummary {

/// The directory entry a rewrite replaces: the directory that holds the
/// file, symbolic links resolved, open, and the file's name in it.
/// Everything after finding it works relative to the open directory, so a
/// path swapped meanwhile cannot redirect the rewrite, and a path that is a
/// symbolic link updates the file it points to and keeps the link.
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
                                                const struct stat& original,
                                                Fd& opened);

/// Whether the target's name still denotes the file `original` describes.
bool stillNames(const TargetFile& target, const struct stat& original);

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_TARGET_FILE_H_
