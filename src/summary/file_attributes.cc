#include "summary/file_attributes.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tsummary {
namespace {

// Collaborators keep the access they had. Some namespaces need privileges
// the user may not have; like the owner, those are carried over where
// permitted.
void copyExtendedAttributes(int from, int to) {
  ssize_t size = ::flistxattr(from, nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<std::size_t>(size));
  size = ::flistxattr(from, names.data(), names.size());
  if (size <= 0) return;
  std::vector<char> value;
  for (const char* name = names.data(); name < names.data() + size;
       name += std::strlen(name) + 1) {
    ssize_t length = ::fgetxattr(from, name, nullptr, 0);
    if (length < 0) continue;
    value.resize(static_cast<std::size_t>(length));
    length = ::fgetxattr(from, name, value.data(), value.size());
    if (length < 0) continue;
    (void)::fsetxattr(to, name, value.data(), static_cast<std::size_t>(length), 0);
  }
}

}  // namespace

int copyFileAttributes(int from, const struct stat& original, int to) {
  // The owner first: changing it may clear set-user-ID bits that the mode
  // change then restores. Only the superuser may give a file away, so where
  // the owner cannot be carried over the group still is, if the user belongs
  // to it.
  if (::fchown(to, original.st_uid, original.st_gid) != 0 &&
      ::fchown(to, static_cast<uid_t>(-1), original.st_gid) != 0) {
    // Neither: the new file keeps the group any file this user creates here
    // would get, and the rewrite goes on, as it would for a copy.
  }
  copyExtendedAttributes(from, to);
  return ::fchmod(to, original.st_mode & 07777) == 0 ? 0 : errno;
}

}  // namespace tsummary
