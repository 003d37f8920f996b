#ifndef TSUMMARY_SUMMARY_POSIX_ACCESS_RIGHTS_H_
#define TSUMMARY_SUMMARY_POSIX_ACCESS_RIGHTS_H_

// Who may do what to a file or directory: its mode, or its access control
// list where it has one (with a list, the mode's group bits are the list's
// mask, not the owning group's own). The one place that reads a list.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace tsummary::posix {

/// The rights a file grants, each as rwx bits (4, 2, 1).
struct AccessRights {
  struct Named {
    bool isGroup = false;
    std::uint32_t id = 0;
    unsigned bits = 0;  // unmasked
  };
  /// A list with entries beyond the mode's three (named ones, a mask).
  bool listed = false;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  unsigned ownerBits = 0;
  unsigned groupBits = 0;  // the owning group's own, unmasked
  unsigned mask = 7;
  unsigned otherBits = 0;
  std::vector<Named> named;

  /// What the owning group's members get as such: its entry, masked.
  unsigned owningGroupBits() const { return groupBits & mask; }
  /// What a named entry gets: its bits, masked.
  unsigned bitsOf(const Named& entry) const { return entry.bits & mask; }
  /// Whether the members of `group` get `bits` (all of them) as members:
  /// by the owning group's entry or a named one.
  bool grantsGroup(std::uint32_t group, unsigned bits) const;
  /// Whether `other` grants the same to the same, whoever owns either.
  bool grantsAlike(const AccessRights& other) const;
  /// Whether the user `user`, a member of the groups `isMember` says,
  /// gets `bits` (all of them), as the kernel decides it.
  template <typename IsMember>
  bool grants(std::uint32_t user, unsigned bits, IsMember isMember) const;
};

/// The rights a status shows, with no list.
AccessRights rightsOfMode(const struct stat& status);

/// Reads the list of `bytes`, the value of Linux's system.posix_acl_access
/// attribute, over `rights` (which holds the mode's rights). Returns false
/// for a value that is no such list.
bool parseAccessList(std::string_view bytes, AccessRights& rights);

/// The rights of the file open as `fd`, whose status is `status`: its list
/// where it has one. Returns 0 or the errno of a failed read of the list;
/// a file system or system without lists gives the mode's rights and 0.
int readAccessRights(int fd, const struct stat& status, AccessRights& rights);

/// Whether the user `user` belongs to the group `group`, as their primary
/// group or one of the system's group database. False where the user is
/// not known.
bool isMemberOf(std::uint32_t user, std::uint32_t group);

template <typename IsMember>
bool AccessRights::grants(std::uint32_t user, unsigned bits, IsMember isMember) const {
  if (user == 0) return true;
  if (user == owner) return (ownerBits & bits) == bits;
  for (const Named& entry : named) {
    if (!entry.isGroup && entry.id == user) return (bitsOf(entry) & bits) == bits;
  }
  // Any group entry that matches and grants is enough; one that matches
  // and does not leaves everyone's bits out.
  bool matched = false;
  if (isMember(group)) {
    matched = true;
    if ((owningGroupBits() & bits) == bits) return true;
  }
  for (const Named& entry : named) {
    if (entry.isGroup && isMember(entry.id)) {
      matched = true;
      if ((bitsOf(entry) & bits) == bits) return true;
    }
  }
  return !matched && (otherBits & bits) == bits;
}

}  // namespace tsummary::posix

#endif  // TSUMMARY_SUMMARY_POSIX_ACCESS_RIGHTS_H_
