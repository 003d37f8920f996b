#include "summary/posix/path_walk.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

#include "summary/abilities.h"
#include "summary/posix/descriptor.h"
#include "summary/posix/test_access_list.h"
#include "summary/test_directory.h"

namespace tsummary::posix {
namespace {

// Where each path leads: the name of a file, the directory it is in by the
// file it holds, or the error.
TEST(WalkPath, GoesWhereTheKernelWouldGo) {
  TestDirectory directory("tsummary-walk");
  const std::string root = directory.path();
  for (const char* folder : {"/a", "/a/b", "/c"}) {
    ASSERT_EQ(::mkdir((root + folder).c_str(), 0755), 0);
  }
  for (const char* file : {"/a/f", "/a/b/g", "/c/h"}) {
    ASSERT_EQ(::close(::creat((root + file).c_str(), 0644)), 0);
  }
  auto link = [&root](const std::string& to, const std::string& name) {
    ASSERT_EQ(::symlink(to.c_str(), (root + "/" + name).c_str()), 0) << name;
  };
  link("b", "a/down");          // relative to the link's own directory
  link("../../c/h", "a/b/across");
  link("down/..", "a/updown");  // the parent of where "down" leads: a itself
  link(root + "/a/b", "abs");
  link("f/", "a/slashed");
  link("loop", "loop");

  struct Case {
    std::string path;
    std::string name;  // what the walk ends at; empty for an error
    int error;
  } cases[] = {
      {root + "/a/f", "f", 0},
      {root + "/a/./b/../f", "f", 0},
      {root + "/a/down/g", "g", 0},
      {root + "/a/b/across", "h", 0},
      {root + "/a/updown/f", "f", 0},
      {root + "/abs/across", "h", 0},
      {root + "/a/f/", "", ENOTDIR},
      {root + "/a/slashed", "", ENOTDIR},
      {root + "/a/b/", "", EISDIR},
      {root + "/a/..", "", EISDIR},
      {"/", "", EISDIR},
      {"", "", ENOENT},
      {root + "/loop", "", ELOOP},
      {root + "/a/missing/f", "", ENOENT},
  };
  for (const Case& c : cases) {
    PathEnd end;
    std::optional<PassFailure> failure = walkPath(c.path, FailedStep::resolvePath, end);
    if (c.error != 0) {
      ASSERT_TRUE(failure) << c.path;
      EXPECT_EQ(failure->step, FailedStep::resolvePath) << c.path;
      EXPECT_EQ(failure->error, c.error) << c.path;
      continue;
    }
    ASSERT_FALSE(failure) << c.path << ": " << failure->error;
    EXPECT_EQ(end.name, c.name) << c.path;
    struct stat expected;
    ASSERT_EQ(::stat(c.path.c_str(), &expected), 0) << c.path;
    EXPECT_EQ(end.status.st_ino, expected.st_ino) << c.path;
    struct stat again;
    ASSERT_EQ(::fstatat(descriptorOf(end.directory), end.name.c_str(), &again, 0), 0);
    EXPECT_EQ(again.st_ino, expected.st_ino) << c.path;
  }
}

// No length of path is too long: each name is looked up in the directory
// before it.
TEST(WalkPath, ReachesFilesBeyondAnyPathTheKernelTakes) {
  TestDirectory directory("tsummary-walk");
  const std::string level(200, 'd');
  int at = ::open(directory.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string path = directory.path();
  std::vector<int> levels{at};
  while (path.size() <= PATH_MAX) {
    ASSERT_EQ(::mkdirat(levels.back(), level.c_str(), 0755), 0);
    levels.push_back(::openat(levels.back(), level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    path += "/" + level;
  }
  ASSERT_EQ(::close(::openat(levels.back(), "run.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644)), 0);
  PathEnd end;
  std::optional<PassFailure> failure = walkPath(path + "/run.txt", FailedStep::resolvePath, end);
  EXPECT_FALSE(failure) << failure->error;
  EXPECT_EQ(end.name, "run.txt");
  ::unlinkat(levels.back(), "run.txt", 0);
  for (std::size_t i = levels.size() - 1; i > 0; --i) {
    ::close(levels[i]);
    ::unlinkat(levels[i - 1], level.c_str(), AT_REMOVEDIR);
  }
  ::close(at);
}

// A link is followed, and a file with a second name taken, only when all
// who could have put it where the walk meets it are the caller (root
// here), root, the owner of the file it ends at, or someone who may write
// that file anyway: the owners of the directories on the way, their group
// or everyone where they may write there. Under the sticky bit, only the
// entry's owner besides the directory's, unless the entry is the turn
// itself: anyone may rename a link or a second name in from a place of
// theirs, a link of root's included.
TEST(WalkPath, TakesTurnsOnlyWhereNoOtherUserCouldHavePutThem) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to other users needs root";
  TestDirectory directory("tsummary-walk");
  const std::string root = directory.path();
  constexpr uid_t kUser = 65534, kThird = 65533;
  constexpr gid_t kGroup = 65533;
  auto made = [&root](const std::string& name, mode_t mode, uid_t owner, gid_t group,
                      bool isDirectory) {
    const std::string path = root + "/" + name;
    if (isDirectory) {
      ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << name;
    } else {
      ASSERT_EQ(::close(::creat(path.c_str(), 0600)), 0) << name;
    }
    ASSERT_EQ(::chown(path.c_str(), owner, group), 0) << name;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << name;
  };
  auto link = [&root](const std::string& to, const std::string& name, uid_t owner) {
    const std::string path = root + "/" + name;
    ASSERT_EQ(::symlink(to.c_str(), path.c_str()), 0) << name;
    ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << name;
  };
  auto hardLink = [&root](const std::string& to, const std::string& name) {
    ASSERT_EQ(::link((root + "/" + to).c_str(), (root + "/" + name).c_str()), 0) << name;
  };
  made("system", 0700, 0, 0, true);
  made("system/secret", 0600, 0, 0, false);
  made("system/public.txt", 0644, 0, 0, false);
  made("home", 0755, kUser, kUser, true);
  made("home/run.txt", 0644, kUser, kUser, false);
  // Root's, but writable by a group: its members may put anything there.
  made("shared", 02775, 0, kGroup, true);
  made("shared/group.txt", 0664, kThird, kGroup, false);
  made("shared/mine.txt", 0644, 0, 0, false);
  // Anyone may make an entry here, and move only their own.
  made("sticky", 01777, 0, 0, true);
  made("sticky/users-own", 0755, kUser, kUser, true);

  link("../system/secret", "home/to-secret", kUser);
  link("../system", "home/to-system", kUser);
  link("run.txt", "home/own", kUser);
  link("home/run.txt", "by-root", 0);
  link("home/run.txt", "by-third", kThird);
  link("to-secret", "home/chained", kUser);
  link("home/own", "third-to-own", kThird);
  // A link of root's, in a place its user may rename things into.
  link("../system/public.txt", "home/roots-link", 0);
  link("group.txt", "shared/to-group", 0);
  link("mine.txt", "shared/to-mine", 0);
  link("../system/public.txt", "sticky/roots", 0);
  link("../system/public.txt", "sticky/users", kUser);
  link("../../home/run.txt", "sticky/users-own/link", kUser);
  hardLink("system/public.txt", "sticky/public-again");
  hardLink("system/secret", "home/secret-again");
  hardLink("home/run.txt", "home/run-again");
  hardLink("system/public.txt", "system/public-again");

  struct Case {
    std::string path;
    std::optional<FailedStep> refusal;
  } cases[] = {
      {root + "/home/to-secret", FailedStep::foreignLink},
      {root + "/home/to-system/secret", FailedStep::foreignLink},
      {root + "/home/chained", FailedStep::foreignLink},
      {root + "/home/own", std::nullopt},
      {root + "/by-root", std::nullopt},
      {root + "/by-third", FailedStep::foreignLink},
      {root + "/third-to-own", FailedStep::foreignLink},
      {root + "/home/roots-link", FailedStep::foreignLink},
      {root + "/shared/to-group", std::nullopt},
      {root + "/shared/to-mine", FailedStep::foreignLink},
      {root + "/shared/mine.txt", std::nullopt},
      {root + "/sticky/roots", FailedStep::foreignLink},
      {root + "/sticky/users-own/link", std::nullopt},
      {root + "/sticky/public-again", FailedStep::foreignSecondName},
      {root + "/sticky/users", FailedStep::foreignLink},
      {root + "/home/secret-again", FailedStep::foreignSecondName},
      {root + "/home/run-again", std::nullopt},
      {root + "/system/public-again", std::nullopt},
      {"/proc/self/root" + root + "/system/secret", FailedStep::kernelLink},
  };
  for (const Case& c : cases) {
    if (c.refusal == FailedStep::kernelLink && !kRefusesKernelLinks) continue;
    PathEnd end;
    std::optional<PassFailure> failure = walkPath(c.path, FailedStep::resolvePath, end);
    if (!c.refusal) {
      EXPECT_FALSE(failure) << c.path << ": " << stepName(failure->step);
    } else {
      ASSERT_TRUE(failure) << c.path;
      EXPECT_EQ(stepName(failure->step), stepName(*c.refusal)) << c.path;
    }
  }
}

// Where a directory's access list lets others write it, they could have put
// what is in it, though its mode shows no one else may.
TEST(WalkPath, SeesWritersThatADirectorysAccessListAdds) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to other users needs root";
  TestDirectory directory("tsummary-walk");
  const std::string root = directory.path();
  ASSERT_EQ(::mkdir((root + "/listed").c_str(), 0755), 0);
  ASSERT_EQ(::close(::creat((root + "/secret").c_str(), 0600)), 0);
  ASSERT_EQ(::symlink("../secret", (root + "/listed/link").c_str()), 0);
  PathEnd end;
  ASSERT_FALSE(walkPath(root + "/listed/link", FailedStep::resolvePath, end));
  // user::rwx user:65534:rwx group::r-x mask::rwx other::r-x
  const std::string list = accessControlList({{acl::kUserObject, 7, acl::kAnyId},
                                              {acl::kUser, 7, 65534},
                                              {acl::kGroupObject, 5, acl::kAnyId},
                                              {acl::kMask, 7, acl::kAnyId},
                                              {acl::kOther, 5, acl::kAnyId}});
  if (::setxattr((root + "/listed").c_str(), "system.posix_acl_access", list.data(), list.size(),
                 0) != 0) {
    GTEST_SKIP() << "the scratch directory's file system takes no access control lists";
  }
  std::optional<PassFailure> failure =
      walkPath(root + "/listed/link", FailedStep::resolvePath, end);
  ASSERT_TRUE(failure);
  EXPECT_EQ(stepName(failure->step), stepName(FailedStep::foreignLink));
}

}  // namespace
}  // namespace tsummary::posix
