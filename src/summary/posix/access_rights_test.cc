/*
 * Checks the decisions of AccessRights::grants against a table of modes and lists, then which byte
 * strings parseAccessList takes. The rights are built as readAccessRights builds them, mode first
 * and list over it, but from values in memory, so no file or real account is needed.
 */
#include "summary/posix/access_rights.h"

#include <gtest/gtest.h>

#include <string>

#include "summary/posix/test_access_list.h"

namespace tsummary::posix {
namespace {

using namespace acl;

// Who gets write access, by the mode or by a list, as the kernel decides:
// the owner by the owner's bits, a named user by the entry, masked; a
// group member by any of the groups' entries that grants it, and everyone
// else by the others' bits.
TEST(AccessRights, GrantsWhatTheKernelGrants) {
  constexpr std::uint32_t kOwner = 1000, kNamed = 1001, kMember = 1002, kOtherUser = 1003,
                          kGroupId = 500, kNamedGroup = 501;
  // Gives the membership test for one user, in the form grants takes. The inner lambda keeps its
  // own copy of the id, since it outlives the call that made it.
  auto member = [](std::uint32_t user) {
    return [user](std::uint32_t group) {
      return (user == kMember && group == kGroupId) || (user == kNamed && group == kNamedGroup);
    };
  };
  struct stat status = {};
  status.st_uid = kOwner;
  status.st_gid = kGroupId;
  struct Case {
    const char* what;
    unsigned mode;
    // Empty where the mode alone decides.
    std::string list;
    std::uint32_t user;
    // Traced for the named user: entry 6 under mask 4 leaves 4, which lacks write (2), while mask
    // 6 leaves 6. With mode 0646 the member matches the group's 4, so the others' 6 is not
    // consulted.
    bool mayWrite;
  } cases[] = {
      {"the owner by the mode", 0600, "", kOwner, true},
      {"the owner of a read-only file", 0444, "", kOwner, false},
      {"a member by the group's bits", 0664, "", kMember, true},
      {"a member kept out although everyone may", 0646, "", kMember, false},
      {"everyone else", 0646, "", kOtherUser, true},
      {"root, always", 0, "", 0, true},
      {"the owning group shut out, the mask showing read",
       0644,
       accessControlList({{kUserObject, 6, 0}, {kGroupObject, 0, 0}, {kUser, 4, kNamed}, {kMask, 4, 0},
               {kOther, 4, 0}}),
       kMember, false},
      {"a named user, masked", 0664,
       accessControlList({{kUserObject, 6, 0}, {kGroupObject, 4, 0}, {kUser, 6, kNamed}, {kMask, 4, 0},
               {kOther, 4, 0}}),
       kNamed, false},
      {"a named user under a mask that lets writing through", 0664,
       accessControlList({{kUserObject, 6, 0}, {kGroupObject, 4, 0}, {kUser, 6, kNamed}, {kMask, 6, 0},
               {kOther, 4, 0}}),
       kNamed, true},
      {"a named group", 0664,
       accessControlList({{kUserObject, 6, 0}, {kGroupObject, 4, 0}, {kGroup, 6, kNamedGroup},
               {kMask, 6, 0}, {kOther, 0, 0}}),
       kNamed, true},
  };
  for (const Case& c : cases) {
    status.st_mode = S_IFREG | c.mode;
    // Made anew for each case, so that no list carries over to the next.
    AccessRights rights = rightsOfMode(status);
    if (!c.list.empty()) {
      ASSERT_TRUE(parseAccessList(c.list, rights)) << c.what;
    }
    EXPECT_EQ(rights.grants(c.user, 2, member(c.user)), c.mayWrite) << c.what;
  }
}

// Refused in turn: no room for a version, version 1, a size that is not whole entries (nine bytes
// leave five after the version), and an unknown tag.
TEST(AccessRights, RefusesWhatIsNoList) {
  struct stat status = {};
  AccessRights rights = rightsOfMode(status);
  for (const std::string& bytes :
       {std::string(), std::string("\x01\0\0\0", 4), accessControlList({{kOther, 4, 0}}).substr(0, 9),
        accessControlList({{0x40, 4, 0}})}) {
    EXPECT_FALSE(parseAccessList(bytes, rights)) << bytes.size();
  }
  EXPECT_TRUE(parseAccessList(accessControlList({{kUserObject, 6, 0}, {kGroupObject, 0, 0},
                                      {kMask, 4, 0}, {kOther, 4, 0}}),
                              rights));
  // The mask only takes bits away: the group's 0 under mask 4 stays 0.
  EXPECT_EQ(rights.owningGroupBits(), 0u);
  EXPECT_TRUE(rights.listed);
}

}  // namespace
}  // namespace tsummary::posix
