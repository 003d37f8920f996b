#ifndef TSUMMARY_SUMMARY_POSIX_PATH_WALK_H_
#define TSUMMARY_SUMMARY_POSIX_PATH_WALK_H_

#include <sys/stat.h>

#include <optional>
#include <string>

#include "summary/fd.h"
#include "summary/pass_failure.h"

namespace tsummary::posix {

/// Where a path leads: the directory that holds its last entry, open for
/// lookups, that entry's name in it, and its status. The entry is no
/// symbolic link.
struct PathEnd {
  Fd directory;
  std::string name;
  struct stat status = {};
};

/// Follows `path` one name at a time from open directories, so that no
/// length of path is too long and nothing is followed inside the kernel.
/// A link on the way is read and followed here, a mount crossed, and a
/// file with more than one name taken, only when everyone who could have
/// put it where the walk meets it is the caller, root, the owner of the
/// file the walk ends at, or someone who may write that file anyway: the
/// owners of the directories on the way so far, and whoever else may write
/// one of them (under the sticky bit, only the owner of the entry met
/// there). Nobody can so lead the caller (root running over a user's tree
/// above all) to a file that they could not have rewritten themselves.
/// Such a turn is refused as foreignLink, foreignMount or foreignSecondName;
/// a link of the kernel's (/proc) as kernelLink, whatever its owner. A call
/// that fails is reported at `step`, with its errno.
std::optional<PassFailure> walkPath(const std::string& path, FailedStep step, PathEnd& end);

}  // namespace tsummary::posix

#endif  // TSUMMARY_SUMMARY_POSIX_PATH_WALK_H_
