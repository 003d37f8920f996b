#include "summary/posix/path_walk.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "summary/posix/descriptor.h"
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

// A link is followed when its owner is the caller, root, or the owner of
// what it leads to; the rest lead nowhere, wherever they stand on the way.
TEST(WalkPath, FollowsOnlyLinksItsCallerMayTrust) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  TestDirectory directory("tsummary-walk");
  const std::string root = directory.path();
  constexpr uid_t kOther = 65534, kThird = 65533;
  ASSERT_EQ(::mkdir((root + "/system").c_str(), 0700), 0);
  ASSERT_EQ(::close(::creat((root + "/system/secret").c_str(), 0600)), 0);
  ASSERT_EQ(::mkdir((root + "/home").c_str(), 0755), 0);
  ASSERT_EQ(::close(::creat((root + "/home/run.txt").c_str(), 0644)), 0);
  ASSERT_EQ(::chown((root + "/home").c_str(), kOther, kOther), 0);
  ASSERT_EQ(::chown((root + "/home/run.txt").c_str(), kOther, kOther), 0);
  auto link = [&root](const std::string& to, const std::string& name, uid_t owner) {
    const std::string path = root + "/" + name;
    ASSERT_EQ(::symlink(to.c_str(), path.c_str()), 0) << name;
    ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << name;
  };
  link("../system/secret", "home/to-secret", kOther);
  link("../system", "home/to-system", kOther);
  link("run.txt", "home/own", kOther);
  link("home/run.txt", "by-root", 0);
  link("home/run.txt", "by-third", kThird);
  link("to-secret", "home/chained", kOther);
  link("home/own", "third-to-own", kThird);

  struct Case {
    std::string path;
    bool followed;
  } cases[] = {
      {root + "/home/to-secret", false},
      {root + "/home/to-system/secret", false},
      {root + "/home/chained", false},
      {root + "/home/own", true},
      {root + "/by-root", true},
      {root + "/by-third", false},
      {root + "/third-to-own", false},
  };
  for (const Case& c : cases) {
    PathEnd end;
    std::optional<PassFailure> failure = walkPath(c.path, FailedStep::resolvePath, end);
    if (c.followed) {
      EXPECT_FALSE(failure) << c.path << ": " << stepName(failure->step);
    } else {
      ASSERT_TRUE(failure) << c.path;
      EXPECT_EQ(failure->step, FailedStep::foreignLink) << c.path;
    }
  }
}

}  // namespace
}  // namespace tsummary::posix
