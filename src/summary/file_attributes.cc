#include "summary/file_attributes.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tsummary {
namespace {

// Errors that mean "not here": the user may not set that attribute, the
// file system has none, or one went away meanwhile. The new file then goes
// without it, as a copy would. Any other error (an I/O error, say) must not
// silently cost collaborators the access they had.
bool meansNotHere(int error) {
  return error == EPERM || error == EACCES || error == ENOTSUP ||
         error == EOPNOTSUPP || error == ENODATA;
}

// Collaborators keep the access they had. Returns 0 or the errno of a
// failure that is not merely "not here".
int copyExtendedAttributes(int from, int to) {
  ssize_t size = ::flistxattr(from, nullptr, 0);
  if (size < 0) return meansNotHere(errno) ? 0 : errno;
  if (size == 0) return 0;
  std::vector<char> names(static_cast<std::size_t>(size));
  size = ::flistxattr(from, names.data(), names.size());
  if (size < 0) return meansNotHere(errno) ? 0 : errno;
  std::vector<char> value;
  for (const char* name = names.data(); name < names.data() + size;
       name += std::strlen(name) + 1) {
    ssize_t length = ::fgetxattr(from, name, nullptr, 0);
    if (length >= 0) {
      value.resize(static_cast<std::size_t>(length));
      length = ::fgetxattr(from, name, value.data(), value.size());
    }
    if (length < 0) {
      if (meansNotHere(errno)) continue;
      return errno;
    }
    if (::fsetxattr(to, name, value.data(), static_cast<std::size_t>(length), 0) != 0 &&
        !meansNotHere(errno)) {
      return errno;
    }
  }
  return 0;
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
  if (int error = copyExtendedAttributes(from, to)) return error;
  return ::fchmod(to, original.st_mode & 07777) == 0 ? 0 : errno;
}

}  // namespace tsummary
