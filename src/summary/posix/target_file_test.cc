/*
 * Builds a small tree of directories and symbolic links, then runs findTarget over a table of
 * paths into it. A path that should succeed must end at the one real file, whichever links lead
 * there; the others must fail with the listed errno.
 */
#include "summary/target_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "summary/posix/system_extras.h"
#include "summary/test_directory.h"

namespace tsummary {
namespace {

// Links of every kind lead to the directory and name of the file itself;
// broken ones say why.
TEST(FindTarget, FollowsLinksToTheFileItself) {
  TestDirectory directory("tsummary-target");
  const std::string& root = directory.path();
  ASSERT_EQ(::mkdir((root + "/data").c_str(), 0755), 0);
  // A failed creat gives -1, which close refuses, so one check covers both calls.
  ASSERT_EQ(::close(::creat((root + "/data/run.txt").c_str(), 0644)), 0);
  // The target text is stored as given and need not exist, which is what lets the dangling and
  // looping links be made.
  auto link = [&root](const std::string& to, const std::string& name) {
    ASSERT_EQ(::symlink(to.c_str(), (root + "/" + name).c_str()), 0) << name;
  };
  link("data/run.txt", "relative");
  link(root + "/data/run.txt", "absolute");
  // Takes two rounds: "twice" gives "relative", which gives "data/run.txt".
  link("relative", "twice");
  link("data", "folder");
  link("../data/./run.txt", "data/up-and-down");
  link("nowhere", "dangling");
  // findTarget's own count ends this one: it reads the link 41 times, then returns ELOOP.
  link("loop", "loop");

  struct stat file;
  ASSERT_EQ(::stat((root + "/data/run.txt").c_str(), &file), 0);
  struct Case {
    std::string path;
    int error;  // 0: found the file
  } cases[] = {
      {root + "/data/run.txt", 0},
      {root + "/relative", 0},
      {root + "/absolute", 0},
      {root + "/twice", 0},
      {root + "/folder/run.txt", 0},
      {root + "/data/up-and-down", 0},
      {root + "//data/../data/run.txt", 0},
      {root + "/dangling", ENOENT},
      {root + "/loop", ELOOP},
      {root + "/data/", EISDIR},
      {root + "/missing/run.txt", ENOENT},
  };
  for (const Case& c : cases) {
    TargetFile target;
    std::optional<PassFailure> failure = findTarget(c.path, target);
    if (c.error != 0) {
      ASSERT_TRUE(failure) << c.path;
      EXPECT_EQ(failure->error, c.error) << c.path;
      continue;
    }
    ASSERT_FALSE(failure) << c.path << ": " << (failure ? failure->error : 0);
    EXPECT_EQ(target.name, "run.txt") << c.path;
    // The name alone would also match a run.txt in a wrong directory.
    EXPECT_TRUE(stillNames(target, posix::fileStatusOf(file))) << c.path;
  }
}

}  // namespace
}  // namespace tsummary
