#include "summary/posix/file_attributes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "summary/posix/access_rights.h"
#include "summary/posix/system_extras.h"

namespace tsummary::posix {
namespace {

// Linux's file capability: the kernel takes it off a file at the first
// write, and at a change of owner, so it goes on after the last write.
constexpr const char* kCapability = "security.capability";

// Linux's access control list, the one attribute AccessRights reads.
constexpr const char* kAccessList = "system.posix_acl_access";

// Whether an attribute decides who may do what with the file or what it
// may do: an access list (POSIX's, NFSv4's) in the system namespace, a
// security module's label or a file capability in the security namespace.
// Such an attribute is kept, or the file is refused: losing one would widen
// or narrow someone's access. The rest (user.*, trusted.*, macOS's own)
// grant nothing.
bool decidesAccess(std::string_view name) {
  return name.starts_with("system.") || name.starts_with("security.");
}

// The refusal for an attribute that decides access and cannot be kept.
PassFailure notKept(std::string_view name, int error) {
  return PassFailure{name == kAccessList ? FailedStep::accessListNotKept
                                         : FailedStep::attributesNotKept,
                     error};
}

// Errors that mean "not here": the user may not set that attribute, the
// file system has none, or one went away meanwhile. An attribute that
// grants nothing then goes without, as a copy would. Any other error (an
// I/O error, say) fails the rewrite.
bool meansNotHere(int error) {
  if (error == EPERM || error == EACCES || error == ENOTSUP || error == EOPNOTSUPP) {
    return true;
  }
  return meansNoSuchAttribute(error);
}

// Whether the file system has no attributes at all.
bool meansNoAttributes(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// The names of the extended attributes of the file open as `fd`, each
// ending in a NUL byte. Returns 0 or the errno of a failure; a file system
// without attributes has none.
int attributeNames(int fd, std::vector<char>& names) {
  names.clear();
  for (;;) {
    ssize_t size = listAttributes(fd, nullptr, 0);
    if (size > 0) {
      names.resize(static_cast<std::size_t>(size));
      size = listAttributes(fd, names.data(), names.size());
    }
    if (size >= 0) {
      names.resize(static_cast<std::size_t>(size));
      return 0;
    }
    names.clear();
    // Grown in between: asked again.
    if (errno == ERANGE) continue;
    return meansNoAttributes(errno) ? 0 : errno;
  }
}

// A directory may hand its new files attributes of its own, a default
// access control list above all, which would let into the copy someone the
// original kept out. The new file sheds them before it holds a byte; one
// it may not shed is found by the check of its rights at the end.
int removeExtendedAttributes(int fd) {
  std::vector<char> names;
  if (int error = attributeNames(fd, names)) return error;
  for (const char* name = names.data(); name < names.data() + names.size();
       name += std::strlen(name) + 1) {
    if (removeAttribute(fd, name) != 0 && !meansNotHere(errno)) return errno;
  }
  return 0;
}

// Sets the attribute `name` of the file open as `to` to `value`. One that
// decides access must end up there: where setting it is refused, it may
// still be there already (a label the system gave the new file). Returns
// nothing, or the failure.
std::optional<PassFailure> setAttributeOf(int to, const char* name,
                                          const std::string& value) {
  if (setAttribute(to, name, value.data(), value.size()) == 0) return std::nullopt;
  const int error = errno;
  if (!decidesAccess(name)) {
    if (meansNotHere(error)) return std::nullopt;
    return PassFailure{FailedStep::copyAttributes, error};
  }
  std::string there;
  if (readAttribute(to, name, there) == 0 && there == value) return std::nullopt;
  return notKept(name, error);
}

// Collaborators keep the access they had. The file capability goes on the
// new file now, to learn whether it may, and is kept in `capability` for
// after the last write (empty for none). Returns nothing, or the failure.
std::optional<PassFailure> copyExtendedAttributes(int from, int to, std::string& capability) {
  std::vector<char> names;
  // Unlisted, an access list or a label could be lost unseen.
  if (int error = attributeNames(from, names)) {
    return PassFailure{FailedStep::attributesNotKept, error};
  }
  std::string value;
  for (const char* name = names.data(); name < names.data() + names.size();
       name += std::strlen(name) + 1) {
    if (int error = readAttribute(from, name, value)) {
      // Gone meanwhile: the file has it no more.
      if (meansNoSuchAttribute(error)) continue;
      if (decidesAccess(name)) return notKept(name, error);
      if (meansNotHere(error)) continue;
      return PassFailure{FailedStep::copyAttributes, error};
    }
    if (auto failure = setAttributeOf(to, name, value)) return failure;
    if (std::strcmp(name, kCapability) == 0) capability = value;
  }
  return std::nullopt;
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

// After a change of the mode of the file open as `fd`: whether it took,
// as its status `now` shows. The kernel drops a set-group-ID bit without a
// word for a user outside the file's group; a file system may keep
// permission bits of its own.
std::optional<PassFailure> checkMode(const struct stat& now, const FileStatus& original) {
  const mode_t wanted = static_cast<mode_t>(original.mode & 07777);
  const mode_t got = now.st_mode & 07777;
  if (got == wanted) return std::nullopt;
  constexpr mode_t kSetIds = S_ISUID | S_ISGID;
  if ((got & kSetIds) != (wanted & kSetIds)) return PassFailure{FailedStep::modeNotKept};
  return PassFailure{FailedStep::copyAttributes};
}

// Once everything is carried over: whether the new file, open as `fd`,
// has the original's mode and grants what the original does (`rights`),
// whatever each call along the way answered. An access list refused, or
// left off by a file system that took it without a word, would let the
// owning group have its mask.
std::optional<PassFailure> checkCarriedOver(int fd, const FileStatus& original,
                                            const AccessRights& rights) {
  struct stat now;
  if (::fstat(fd, &now) != 0) return PassFailure{FailedStep::copyAttributes, errno};
  if (auto failure = checkMode(now, original)) return failure;
  AccessRights given;
  if (int error = readAccessRights(fd, now, given)) {
    return PassFailure{FailedStep::accessListNotKept, error};
  }
  if (!given.grantsAlike(rights)) return PassFailure{FailedStep::accessListNotKept};
  return std::nullopt;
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
    return PassFailure{FailedStep::accessListNotKept, error};
  }
  // The owner first: changing it may clear set-user-ID bits that the mode
  // change then restores. Only the superuser may give a file away, so where
  // the owner cannot be carried over the group still is, if the user belongs
  // to it.
  if (::fchown(to, static_cast<uid_t>(original.owner), static_cast<gid_t>(original.group)) != 0) {
    const int ownerError = errno;
    // The superuser may give any file away: a refusal (a file server's, an
    // owner a user namespace does not map) would leave the file hers.
    if (::geteuid() == 0) return PassFailure{FailedStep::ownerNotKept, ownerError};
    const int groupError =
        ::fchown(to, static_cast<uid_t>(-1), static_cast<gid_t>(original.group)) != 0 ? errno : 0;
    if (auto refusal = refuseWhatWouldBeLost(to, original, rights, ownerError, groupError)) {
      return refusal;
    }
  }
  if (auto failure = copyExtendedAttributes(from, to, capability)) return failure;
  if (int error = copyAccessControlList(from, to)) {
    return PassFailure{FailedStep::accessListNotKept, error};
  }
  if (::fchmod(to, static_cast<mode_t>(original.mode & 07777)) != 0) {
    return PassFailure{FailedStep::copyAttributes, errno};
  }
  return checkCarriedOver(to, original, rights);
}

std::optional<PassFailure> restoreAfterWriting(int to, const FileStatus& original,
                                               const std::string& capability) {
  // It went on the new file before its first byte, so a failure now is no
  // mere refusal: the content is written, the original untouched.
  if (!capability.empty() &&
      setAttribute(to, kCapability, capability.data(), capability.size()) != 0) {
    return PassFailure{FailedStep::attributesNotKept, errno};
  }
  // Failures here come after the content is written, and say so.
  // A write by anyone but root clears them.
  if ((original.mode & (S_ISUID | S_ISGID)) == 0) return std::nullopt;
  struct stat now;
  if (::fchmod(to, static_cast<mode_t>(original.mode & 07777)) != 0 || ::fstat(to, &now) != 0) {
    return PassFailure{FailedStep::write, errno};
  }
  return checkMode(now, original);
}

}  // namespace tsummary::posix
