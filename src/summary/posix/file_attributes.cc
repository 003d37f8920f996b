#include "summary/posix/file_attributes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "summary/posix/access_rights.h"
#include "summary/posix/system_extras.h"

namespace tsummary::posix {
namespace {

// Linux's file capability: the kernel takes it off a file at the first
// write, and at a change of owner, so it goes on after the last write.
constexpr const char* kCapability = "security.capability";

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

// Collaborators keep the access they had. The file capability is only
// read, into `capability` (empty for none). Returns 0 or the errno of a
// failure that is not merely "not here".
int copyExtendedAttributes(int from, int to, std::string& capability) {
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
    if (std::strcmp(name, kCapability) == 0) {
      capability.assign(value.data(), static_cast<std::size_t>(length));
      continue;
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

// Whether the original's owner, who does not own the new file (of status
// `made`, with the original's rights `original` otherwise), still gets
// there all that her owner's bits gave her: through its group, an entry of
// her own or of a group of hers, or as everyone else, as the kernel
// decides it. Root loses nothing.
bool ownerKeepsAccess(const AccessRights& original, const struct stat& made) {
  const std::uint32_t owner = original.owner;
  if (owner == 0) return true;
  AccessRights after = original;
  after.owner = static_cast<std::uint32_t>(made.st_uid);
  after.group = static_cast<std::uint32_t>(made.st_gid);
  return after.grants(owner, original.ownerBits,
                      [owner](std::uint32_t group) { return isMemberOf(owner, group); });
}

// Where the owner could not be carried over (the first fchown failed with
// `ownerError`, the one of the group alone with `groupError`, 0 where it
// went): what the new file, the user's now, would take from whom, while it
// holds no byte. Returns the refusal, if any.
std::optional<PassFailure> refuseWhatWouldBeLost(int to, const FileStatus& original,
                                                 const AccessRights& rights, int ownerError,
                                                 int groupError) {
  struct stat made;
  if (::fstat(to, &made) != 0) return PassFailure{FailedStep::copyAttributes, errno};
  const bool ownerKept = made.st_uid == static_cast<uid_t>(original.owner);
  const bool groupKept = made.st_gid == static_cast<gid_t>(original.group);
  // Not even the group: the new file has the group any file this user
  // makes here gets (unless the file system gave it the original's
  // anyway). The members of that group then get the owning group's
  // rights, and those of the original's group the others' rights: where
  // the two differ, someone the original kept out would be let in (0640:
  // the new group may read; 0604: the old group may). Where they are the
  // same (0600, 0644), the group gives no one anything the others lack,
  // and the rewrite goes on, as it would for a copy.
  if (!groupKept && rights.owningGroupBits() != rights.otherBits) {
    return PassFailure{FailedStep::groupNotKept, groupError};
  }
  // A member of the group who may write another's file would otherwise
  // take it from her: she keeps what she had only where the new file
  // grants it to her as a non-owner.
  if (!ownerKept && !ownerKeepsAccess(rights, made)) {
    return PassFailure{FailedStep::ownerNotKept, ownerError};
  }
  // On a file of another owner or group, a set-ID bit would run the
  // program as someone else than the original did.
  if (!ownerKept && (original.mode & S_ISUID) != 0) {
    return PassFailure{FailedStep::modeNotKept, ownerError};
  }
  if (!groupKept && (original.mode & S_ISGID) != 0) {
    return PassFailure{FailedStep::modeNotKept, groupError};
  }
  return std::nullopt;
}

// After a change of the mode of the file open as `fd`: whether it took.
// The kernel drops a set-group-ID bit without a word for a user outside
// the file's group; a file system may keep permission bits of its own.
std::optional<PassFailure> checkMode(int fd, const FileStatus& original) {
  struct stat now;
  if (::fstat(fd, &now) != 0) return PassFailure{FailedStep::copyAttributes, errno};
  const mode_t wanted = static_cast<mode_t>(original.mode & 07777);
  const mode_t got = now.st_mode & 07777;
  if (got == wanted) return std::nullopt;
  constexpr mode_t kSetIds = S_ISUID | S_ISGID;
  if ((got & kSetIds) != (wanted & kSetIds)) return PassFailure{FailedStep::modeNotKept};
  return PassFailure{FailedStep::copyAttributes};
}

}  // namespace

std::optional<PassFailure> copyFileAttributes(int from, const FileStatus& original, int to,
                                              std::string& capability) {
  capability.clear();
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
  if (::fchown(to, static_cast<uid_t>(original.owner), static_cast<gid_t>(original.group)) != 0) {
    const int ownerError = errno;
    const int groupError =
        ::fchown(to, static_cast<uid_t>(-1), static_cast<gid_t>(original.group)) != 0 ? errno : 0;
    if (auto refusal = refuseWhatWouldBeLost(to, original, rights, ownerError, groupError)) {
      return refusal;
    }
  }
  if (int error = copyExtendedAttributes(from, to, capability)) {
    return PassFailure{FailedStep::copyAttributes, error};
  }
  if (int error = copyAccessControlList(from, to); error != 0 && !meansNotHere(error)) {
    return PassFailure{FailedStep::copyAttributes, error};
  }
  if (::fchmod(to, static_cast<mode_t>(original.mode & 07777)) != 0) {
    return PassFailure{FailedStep::copyAttributes, errno};
  }
  return checkMode(to, original);
}

std::optional<PassFailure> restoreAfterWriting(int to, const FileStatus& original,
                                               const std::string& capability) {
  if (!capability.empty() &&
      setAttribute(to, kCapability, capability.data(), capability.size()) != 0 &&
      !meansNotHere(errno)) {
    return PassFailure{FailedStep::write, errno};
  }
  // Failures here come after the content is written, and say so.
  // A write by anyone but root clears them.
  if ((original.mode & (S_ISUID | S_ISGID)) == 0) return std::nullopt;
  if (::fchmod(to, static_cast<mode_t>(original.mode & 07777)) != 0) {
    return PassFailure{FailedStep::write, errno};
  }
  return checkMode(to, original);
}

}  // namespace tsummary::posix
