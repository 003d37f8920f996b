#include "summary/posix/file_attributes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "summary/posix/access_rights.h"
#include "summary/posix/system_extras.h"

namespace tsummary::posix {
namespace {

// Errors that mean "not here": the user may not set that attribute, the
// file system has none, or one went away meanwhile. The new file then goes
// without it, as a copy would. Any other error (an I/O error, say) must not
// silently cost collaborators the access they had.
bool meansNotHere(int error) {
  if (error == EPERM || error == EACCES || error == ENOTSUP || error == EOPNOTSUPP) {
    return true;
  }
  // "No such attribute" has a different name from system to system.
#ifdef ENODATA
  if (error == ENODATA) return true;
#endif
#ifdef ENOATTR
  if (error == ENOATTR) return true;
#endif
  return false;
}

// The names of the extended attributes of the file open as `fd`, each
// ending in a NUL byte. Returns 0 or the errno of a failure that is not
// merely "not here" (with no names then).
int attributeNames(int fd, std::vector<char>& names) {
  names.clear();
  ssize_t size = listAttributes(fd, nullptr, 0);
  if (size < 0) return meansNotHere(errno) ? 0 : errno;
  if (size == 0) return 0;
  names.resize(static_cast<std::size_t>(size));
  size = listAttributes(fd, names.data(), names.size());
  if (size < 0) {
    names.clear();
    return meansNotHere(errno) ? 0 : errno;
  }
  names.resize(static_cast<std::size_t>(size));
  return 0;
}

// A directory may hand its new files attributes of its own, a default
// access control list above all, which would let into the copy someone the
// original kept out. The new file sheds them before it holds a byte.
int removeExtendedAttributes(int fd) {
  std::vector<char> names;
  if (int error = attributeNames(fd, names)) return error;
  for (const char* name = names.data(); name < names.data() + names.size();
       name += std::strlen(name) + 1) {
    if (removeAttribute(fd, name) != 0 && !meansNotHere(errno)) return errno;
  }
  return 0;
}

// Collaborators keep the access they had. Returns 0 or the errno of a
// failure that is not merely "not here".
int copyExtendedAttributes(int from, int to) {
  std::vector<char> names;
  if (int error = attributeNames(from, names)) return error;
  std::vector<char> value;
  for (const char* name = names.data(); name < names.data() + names.size();
       name += std::strlen(name) + 1) {
    ssize_t length = getAttribute(from, name, nullptr, 0);
    if (length >= 0) {
      value.resize(static_cast<std::size_t>(length));
      length = getAttribute(from, name, value.data(), value.size());
    }
    if (length < 0) {
      if (meansNotHere(errno)) continue;
      return errno;
    }
    if (setAttribute(to, name, value.data(), static_cast<std::size_t>(length)) != 0 &&
        !meansNotHere(errno)) {
      return errno;
    }
  }
  return 0;
}

// A status showing what `original` was noted to have: its owner, group and
// mode, which a list's entries go with.
struct stat statusShowing(const FileStatus& original) {
  struct stat status = {};
  status.st_mode = static_cast<mode_t>(original.mode);
  status.st_uid = static_cast<uid_t>(original.owner);
  status.st_gid = static_cast<gid_t>(original.group);
  return status;
}

}  // namespace

std::optional<PassFailure> copyFileAttributes(int from, const FileStatus& original, int to) {
  if (int error = removeExtendedAttributes(to)) {
    return PassFailure{FailedStep::copyAttributes, error};
  }
  // What the original grants, by its access list where it has one: the
  // mode's group bits are then the list's mask, not the group's own. A
  // list that cannot be read could be one that shuts someone out.
  AccessRights rights;
  if (int error = readAccessRights(from, statusShowing(original), rights)) {
    return PassFailure{FailedStep::copyAttributes, error};
  }
  // The owner first: changing it may clear set-user-ID bits that the mode
  // change then restores. Only the superuser may give a file away, so where
  // the owner cannot be carried over the group still is, if the user belongs
  // to it.
  if (::fchown(to, static_cast<uid_t>(original.owner), static_cast<gid_t>(original.group)) != 0 &&
      ::fchown(to, static_cast<uid_t>(-1), static_cast<gid_t>(original.group)) != 0) {
    const int error = errno;
    // Neither: the new file has the group any file this user makes here
    // gets (unless the file system gave it the original's anyway). The
    // members of that group then get the owning group's rights, and those
    // of the original's group the others' rights: where the two differ,
    // someone the original kept out would be let in (0640: the new group
    // may read; 0604: the old group may). Refused, while the new file is
    // still the user's alone and holds no byte. Where they are the same
    // (0600, 0644), the group gives no one anything the others lack, and
    // the rewrite goes on, as it would for a copy.
    struct stat made;
    if (::fstat(to, &made) != 0) return PassFailure{FailedStep::copyAttributes, errno};
    const bool groupGrantsItsOwn = rights.owningGroupBits() != rights.otherBits;
    if (made.st_gid != static_cast<gid_t>(original.group) && groupGrantsItsOwn) {
      return PassFailure{FailedStep::groupNotKept, error};
    }
  }
  if (int error = copyExtendedAttributes(from, to)) {
    return PassFailure{FailedStep::copyAttributes, error};
  }
  if (int error = copyAccessControlList(from, to); error != 0 && !meansNotHere(error)) {
    return PassFailure{FailedStep::copyAttributes, error};
  }
  if (::fchmod(to, static_cast<mode_t>(original.mode & 07777)) != 0) {
    return PassFailure{FailedStep::copyAttributes, errno};
  }
  return std::nullopt;
}

}  // namespace tsummary::posix
