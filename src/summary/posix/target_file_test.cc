#include "summary/target_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "summary/posix/path_walk.h"
#include "summary/posix/system_extras.h"
#include "summary/test_directory.h"

namespace tsummary {
namespace {

// Links of every kind lead to the directory and name of the file itself.
// The path is one the reading has just followed: where it leads nowhere
// now, it has changed since, and says so.
TEST(FindTarget, FollowsLinksToTheFileItself) {
  TestDirectory directory("tsummary-target");
  const std::string& root = directory.path();
  ASSERT_EQ(::mkdir((root + "/data").c_str(), 0755), 0);
  ASSERT_EQ(::close(::creat((root + "/data/run.txt").c_str(), 0644)), 0);
  auto link = [&root](const std::string& to, const std::string& name) {
    ASSERT_EQ(::symlink(to.c_str(), (root + "/" + name).c_str()), 0) << name;
  };
  link("data/run.txt", "relative");
  link(root + "/data/run.txt", "absolute");
  link("relative", "twice");
  link("data", "folder");
  link("../data/./run.txt", "data/up-and-down");
  link("nowhere", "dangling");
  link("loop", "loop");

  struct stat file;
  ASSERT_EQ(::stat((root + "/data/run.txt").c_str(), &file), 0);
  struct Case {
    std::string path;
    int error;  // 0: found the file; else why it leads nowhere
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
      EXPECT_EQ(stepName(failure->step), stepName(FailedStep::nameReplaced)) << c.path;
      posix::PathEnd end;
      std::optional<PassFailure> walked = posix::walkPath(c.path, FailedStep::resolvePath, end);
      ASSERT_TRUE(walked) << c.path;
      EXPECT_EQ(walked->error, c.error) << c.path;
      continue;
    }
    ASSERT_FALSE(failure) << c.path << ": " << (failure ? failure->error : 0);
    EXPECT_EQ(target.name, "run.txt") << c.path;
    EXPECT_FALSE(lookAtTargetAfresh(target, posix::fileStatusOf(file))) << c.path;
  }
}

// The last look follows the path afresh: a directory moved, or a link on
// the way pointed elsewhere, leaves the name's old place out of the path,
// even where the new place holds a file by the same name. There, the name
// must still denote the file that was read, unchanged.
TEST(LookAtTargetAfresh, SeesThePathLeadElsewhereAndTheFileChange) {
  TestDirectory directory("tsummary-target");
  const std::string root = directory.path();
  auto make = [&root](const std::string& name) {
    ASSERT_EQ(::mkdir((root + "/" + name).c_str(), 0755), 0);
    ASSERT_EQ(::close(::creat((root + "/" + name + "/run.txt").c_str(), 0644)), 0);
  };
  constexpr auto kNone = std::optional<FailedStep>();
  struct Case {
    const char* what;
    std::string path;
    std::function<void()> change;
    std::optional<FailedStep> failure;
  } cases[] = {
      {"nothing moves", "d/run.txt", [] {}, kNone},
      {"nothing moves, by a link", "cur/run.txt", [] {}, kNone},
      {"its directory is moved and another made in its place", "d/run.txt",
       [&] {
         ASSERT_EQ(::rename((root + "/d").c_str(), (root + "/d.old").c_str()), 0);
         make("d");
       },
       FailedStep::nameReplaced},
      {"a link on its way is pointed elsewhere", "cur/run.txt",
       [&] {
         ASSERT_EQ(::symlink("e", (root + "/cur.new").c_str()), 0);
         ASSERT_EQ(::rename((root + "/cur.new").c_str(), (root + "/cur").c_str()), 0);
       },
       FailedStep::nameReplaced},
      {"another file is renamed over it", "d/run.txt",
       [&] {
         ASSERT_EQ(::rename((root + "/e/run.txt").c_str(), (root + "/d/run.txt").c_str()), 0);
       },
       FailedStep::nameReplaced},
      {"it is removed", "d/run.txt",
       [&] { ASSERT_EQ(::unlink((root + "/d/run.txt").c_str()), 0); }, FailedStep::nameReplaced},
      {"a row is added to it", "d/run.txt",
       [&] { std::ofstream(root + "/d/run.txt", std::ios::app) << "1 2\n"; },
       FailedStep::fileChanged},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(root + "/d");
    std::filesystem::remove_all(root + "/d.old");
    std::filesystem::remove_all(root + "/e");
    std::filesystem::remove(root + "/cur");
    make("d");
    make("e");
    ASSERT_EQ(::symlink("d", (root + "/cur").c_str()), 0);
    TargetFile target;
    ASSERT_FALSE(findTarget(root + "/" + c.path, target)) << c.what;
    struct stat original;
    ASSERT_EQ(::stat((root + "/d/run.txt").c_str(), &original), 0);
    c.change();
    const std::optional<PassFailure> failure =
        lookAtTargetAfresh(target, posix::fileStatusOf(original));
    if (!c.failure) {
      EXPECT_FALSE(failure) << c.what << ": " << stepName(failure->step);
    } else {
      ASSERT_TRUE(failure) << c.what;
      EXPECT_EQ(stepName(failure->step), stepName(*c.failure)) << c.what;
      EXPECT_EQ(failure->error, 0) << c.what;
    }
  }
}

// A look that fails is no sign of a change: it is reported as the error it
// is.
TEST(LookAtTargetAfresh, ReportsALookThatFails) {
  if (::geteuid() == 0) GTEST_SKIP() << "root searches any directory";
  TestDirectory directory("tsummary-target");
  const std::string root = directory.path();
  ASSERT_EQ(::mkdir((root + "/d").c_str(), 0755), 0);
  ASSERT_EQ(::close(::creat((root + "/d/run.txt").c_str(), 0644)), 0);
  TargetFile target;
  ASSERT_FALSE(findTarget(root + "/d/run.txt", target));
  struct stat original;
  ASSERT_EQ(::stat((root + "/d/run.txt").c_str(), &original), 0);
  ASSERT_EQ(::chmod((root + "/d").c_str(), 0), 0);
  const std::optional<PassFailure> failure =
      lookAtTargetAfresh(target, posix::fileStatusOf(original));
  ::chmod((root + "/d").c_str(), 0755);
  ASSERT_TRUE(failure);
  EXPECT_EQ(stepName(failure->step), stepName(FailedStep::lookAgain));
  EXPECT_EQ(failure->error, EACCES);
}

}  // namespace
}  // namespace tsummary
