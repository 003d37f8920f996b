#include "summary/posix/temporary_removal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "summary/fd.h"
#include "summary/posix/descriptor.h"
#include "summary/signal_policy.h"
#include "summary/test_directory.h"

namespace tsummary::posix {
namespace {

// A file is removed by its name only while the name still denotes it:
// another that took the name meanwhile stays.
TEST(RemoveIfStill, RemovesOnlyTheFileItMeans) {
  TestDirectory directory("tsummary-removal");
  const std::string path = directory.path() + "/.run.txt.tsummary-AbCd1234.tmp";
  std::ofstream(path) << "ours";
  struct stat ours;
  ASSERT_EQ(::stat(path.c_str(), &ours), 0);
  // Another file takes the name; the first one is kept open, so that its
  // number cannot be given to the newcomer.
  Fd held(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::unlink(path.c_str()), 0);
  std::ofstream(path) << "theirs";
  Fd dir(::open(directory.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const char* name = ".run.txt.tsummary-AbCd1234.tmp";
  EXPECT_EQ(removeIfStill(descriptorOf(dir), name, ours.st_dev, ours.st_ino), ESTALE);
  struct stat theirs;
  ASSERT_EQ(::stat(path.c_str(), &theirs), 0);
  EXPECT_EQ(removeIfStill(descriptorOf(dir), name, theirs.st_dev, theirs.st_ino), 0);
  EXPECT_EQ(::access(path.c_str(), F_OK), -1);
  EXPECT_EQ(removeIfStill(descriptorOf(dir), name, theirs.st_dev, theirs.st_ino), ENOENT);
}

// Each file in flight has a slot of its own, up to the fixed number: one
// file's removal leaves the others named, and a freed slot serves again.
TEST(TemporaryRemovalSlots, EachFileInFlightIsRemovedOnItsOwn) {
  TestDirectory directory("tsummary-slots");
  Fd dir(::open(directory.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  auto make = [&](const std::string& name) {
    std::ofstream(directory.path() + "/" + name) << name;
    struct stat status;
    EXPECT_EQ(::stat((directory.path() + "/" + name).c_str(), &status), 0);
    return armTemporaryRemoval(descriptorOf(dir), name, status.st_dev, status.st_ino);
  };
  auto exists = [&](const std::string& name) {
    return ::access((directory.path() + "/" + name).c_str(), F_OK) == 0;
  };
  auto nameOf = [](int i) { return std::to_string(i) + ".tmp"; };
  std::vector<int> slots;
  for (int i = 0; i < kTemporaryRemovalSlots; ++i) {
    slots.push_back(make(nameOf(i)));
    ASSERT_GE(slots.back(), 0) << i;
  }
  EXPECT_EQ(make("one.too.many"), -1);
  removeArmedTemporary(slots[2]);
  EXPECT_FALSE(exists("t2"));
  for (int i = 0; i < kTemporaryRemovalSlots; ++i) {
    if (i != 2) {
      EXPECT_TRUE(exists(nameOf(i))) << i;
    }
  }
  const int again = make("again");
  EXPECT_EQ(again, slots[2]);
  disarmTemporaryRemoval(slots[5]);
  for (int slot : slots) removeArmedTemporary(slot);
  EXPECT_TRUE(exists(nameOf(5)));
  EXPECT_TRUE(exists("one.too.many"));
  EXPECT_FALSE(exists("again"));
  for (int i = 0; i < kTemporaryRemovalSlots; ++i) {
    if (i != 5) {
      EXPECT_FALSE(exists(nameOf(i))) << i;
    }
  }
}

}  // namespace
}  // namespace tsummary::posix
