#include "summary/posix/system_extras.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "summary/fd.h"
#include "summary/posix/descriptor.h"
#include "summary/test_directory.h"

namespace tsummary::posix {
namespace {

// Each question is answered by the system's own call where the build has
// it, and by the portable fallback's safe answer where it does not.
class SystemExtras : public ::testing::Test {
 protected:
  void SetUp() override {
    fd_ = Fd(::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd_.valid());
  }

  TestDirectory directory_{"tsummary-extras"};
  std::string path_ = directory_.path() + "/run.txt";
  Fd fd_;
};

TEST_F(SystemExtras, SeesAnotherWriterWhereTheSystemCanTell) {
  Fd reading(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(reading.valid());
  // The descriptor open for writing counts as a writer, even in this
  // process.
#if TSUMMARY_HAVE_F_SETLEASE
  EXPECT_TRUE(openForWritingElsewhere(descriptorOf(reading)));
  fd_.reset();
  EXPECT_FALSE(openForWritingElsewhere(descriptorOf(reading)));
#else
  EXPECT_FALSE(openForWritingElsewhere(descriptorOf(reading)));
#endif
}

TEST_F(SystemExtras, NotesTimesAsFinelyAsTheSystemKeepsThem) {
  const struct timespec times[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
  ASSERT_EQ(::futimens(descriptorOf(fd_), times), 0);
  struct stat status;
  ASSERT_EQ(::fstat(descriptorOf(fd_), &status), 0);
  FileStatus noted = fileStatusOf(status);
#if TSUMMARY_HAVE_ST_MTIM || TSUMMARY_HAVE_ST_MTIMESPEC
  EXPECT_EQ(noted.modified, 1700000000123456789);
#else
  EXPECT_EQ(noted.modified, 1700000000000000000);
#endif
  EXPECT_EQ(noted.size, 0u);
  EXPECT_EQ(noted.mode & 07777, 0644u);
  EXPECT_EQ(noted.fileNumber, static_cast<std::uint64_t>(status.st_ino));
}

TEST_F(SystemExtras, AttributesAreCopiedOnlyWhereTheSystemHasThem) {
  const char value[] = "kept";
  int set = setAttribute(descriptorOf(fd_), "user.tsummary", value, sizeof value);
#if TSUMMARY_HAVE_LINUX_XATTR || TSUMMARY_HAVE_DARWIN_XATTR
  if (set != 0) GTEST_SKIP() << "this file system keeps no user attributes";
  char got[sizeof value] = {};
  EXPECT_EQ(getAttribute(descriptorOf(fd_), "user.tsummary", got, sizeof got),
            static_cast<ssize_t>(sizeof value));
  EXPECT_STREQ(got, value);
  char names[64] = {};
  EXPECT_GT(listAttributes(descriptorOf(fd_), names, sizeof names), 0);
#else
  EXPECT_EQ(set, -1);
  EXPECT_EQ(errno, ENOTSUP);
  EXPECT_EQ(listAttributes(descriptorOf(fd_), nullptr, 0), -1);
#endif
}

TEST(RandomBits, DifferFromCallToCall) {
  EXPECT_NE(randomBits(), randomBits());
}

}  // namespace
}  // namespace tsummary::posix
