/*
 * Builds an AccessRights value from a file's mode and stored access control list, and looks up
 * group membership in the system's databases. Reading goes in layers: readAccessRights first fills
 * the value from the mode, then parseAccessList overwrites what the list states. The grants
 * methods answer from that value alone, with no system calls. isMemberOf is separate, and fits as
 * the membership test that AccessRights::grants takes.
 */
#include "summary/posix/access_rights.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "summary/posix/system_extras.h"

namespace tsummary::posix {
namespace {

// The list's layout: little-endian whatever the processor, a version, then
// entries of a tag, the rwx bits and an id.
constexpr std::uint32_t kVersion = 2;
constexpr unsigned kUserObject = 0x01, kUser = 0x02, kGroupObject = 0x04, kGroup = 0x08,
                   kMask = 0x10, kOther = 0x20;

std::uint32_t littleEndian(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  // Goes from the last byte to the first, so that 02 00 00 00 gives 2 on any processor. The caller
  // must have checked that `at + size` lies within the bytes.
  for (std::size_t i = size; i-- > 0;) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

}  // namespace

AccessRights rightsOfMode(const struct stat& status) {
  AccessRights rights;
  rights.owner = static_cast<std::uint32_t>(status.st_uid);
  rights.group = static_cast<std::uint32_t>(status.st_gid);
  rights.ownerBits = (status.st_mode >> 6) & 07;
  rights.groupBits = (status.st_mode >> 3) & 07;
  rights.otherBits = status.st_mode & 07;
  return rights;
}

bool AccessRights::grantsGroup(std::uint32_t group, unsigned bits) const {
  // One entry must hold all the bits: read from one and write from another do not add up to 6. A
  // failed match goes on to the named entries, which may hold the same id.
  if (group == this->group && (owningGroupBits() & bits) == bits) return true;
  for (const Named& entry : named) {
    if (entry.isGroup && entry.id == group && (bitsOf(entry) & bits) == bits) return true;
  }
  return false;
}

bool AccessRights::grantsAlike(const AccessRights& other) const {
  const auto sameEntry = [](const Named& a, const Named& b) {
    return a.isGroup == b.isGroup && a.id == b.id && a.bits == b.bits;
  };
  // The kernel keeps a list's entries in one order, by kind and id.
  return listed == other.listed && ownerBits == other.ownerBits &&
         groupBits == other.groupBits && otherBits == other.otherBits &&
         (!listed || mask == other.mask) &&
         std::equal(named.begin(), named.end(), other.named.begin(), other.named.end(),
                    sameEntry);
}

bool parseAccessList(std::string_view bytes, AccessRights& rights) {
  constexpr std::size_t kEntry = 8;
  // The size is checked before the subtraction, which would wrap below 4. A lone version passes as
  // a list without entries.
  if (bytes.size() < 4 || (bytes.size() - 4) % kEntry != 0) return false;
  if (littleEndian(bytes, 0, 4) != kVersion) return false;
  std::vector<AccessRights::Named> named;
  // Without a mask entry, 7 leaves the other entries' bits as they are.
  unsigned mask = 7;
  for (std::size_t at = 4; at < bytes.size(); at += kEntry) {
    const unsigned tag = littleEndian(bytes, at, 2);
    const unsigned bits = littleEndian(bytes, at + 2, 2) & 07;
    const std::uint32_t id = littleEndian(bytes, at + 4, 4);
    switch (tag) {
      case kUserObject: rights.ownerBits = bits; break;
      case kGroupObject: rights.groupBits = bits; break;
      case kOther: rights.otherBits = bits; break;
      case kMask: mask = bits; break;
      case kUser: named.push_back({false, id, bits}); break;
      case kGroup: named.push_back({true, id, bits}); break;
      default: return false;
    }
  }
  // Stored only once every tag has proved known.
  rights.mask = mask;
  rights.named = std::move(named);
  rights.listed = true;
  return true;
}

int readAccessRights(int fd, const struct stat& status, AccessRights& rights) {
  rights = rightsOfMode(status);
  std::string value;
  if (int error = readAttribute(fd, "system.posix_acl_access", value)) {
    if (error == ENOTSUP || error == EOPNOTSUPP || meansNoSuchAttribute(error)) return 0;
    return error;
  }
  // A list the tool cannot read is no list it may ignore.
  if (!parseAccessList(value, rights)) return EINVAL;
  return 0;
}

namespace {

// getgrouplist() takes gid_t on some systems and int on others (macOS):
// the list takes whichever the system's declares.
template <typename Base, typename Group>
bool listHolds(int (*groupList)(const char*, Base, Group*, int*), const char* user, gid_t base,
               std::uint32_t group) {
  // A first guess; a user in more groups takes a second round with the count the system reported.
  std::vector<Group> groups(32);
  for (;;) {
    int count = static_cast<int>(groups.size());
    if (groupList(user, static_cast<Base>(base), groups.data(), &count) >= 0) {
      for (int i = 0; i < count; ++i) {
        // Converted back to unsigned, so that an id held as -2 in an int compares as 4294967294.
        if (static_cast<std::uint32_t>(groups[static_cast<std::size_t>(i)]) == group) return true;
      }
      return false;
    }
    // With no larger count to grow to, another round would fail the same way.
    if (static_cast<std::size_t>(count) <= groups.size()) return false;
    groups.resize(static_cast<std::size_t>(count));
  }
}

}  // namespace

bool isMemberOf(std::uint32_t user, std::uint32_t group) {
  struct passwd entry;
  struct passwd* found = nullptr;
  // Holds the strings `entry` points to, so it must outlive the use of pw_name below.
  std::vector<char> text(1024);
  while (::getpwuid_r(static_cast<uid_t>(user), &entry, text.data(), text.size(), &found) ==
         ERANGE) {
    text.resize(text.size() * 2);
  }
  // A failed lookup ends here too, as an unknown user does.
  if (found == nullptr) return false;
  if (static_cast<std::uint32_t>(entry.pw_gid) == group) return true;
  return listHolds(::getgrouplist, entry.pw_name, entry.pw_gid, group);
}

}  // namespace tsummary::posix
