#include "summary/posix/temporary_removal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "summary/fd.h"
#include "summary/posix/descriptor.h"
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

}  // namespace
}  // namespace tsummary::posix
