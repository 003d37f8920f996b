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
/// length of path is too long and nothing is followed inside the kernel:
/// each symbolic link on the way, the last name's or a directory's, is
/// read here and followed only when its owner is the caller, root, or the
/// owner of what it leads to. Someone else's link could otherwise lead a
/// caller (root running over a user's tree above all) to a file the caller
/// never named. A call that fails is reported at `step`, with its errno;
/// such a link as foreignLink.
std::optional<PassFailure> walkPath(const std::string& path, FailedStep step, PathEnd& end);

}  // namespace tsummary::posix

#endif  // TSUMMARY_SUMMARY_POSIX_PATH_WALK_H_
