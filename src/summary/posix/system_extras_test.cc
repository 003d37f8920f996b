#include "summary/posix/system_extras.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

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
  // Built from directory_, so it must stay declared after it.
  std::string path_ = directory_.path() + "/run.txt";
  Fd fd_;
};

TEST_F(SystemExtras, ALeaseSeesWritersBeforeAndAfterItIsTaken) {
  Fd reading(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(reading.valid());
#if TSUMMARY_HAVE_F_SETLEASE
  // The descriptor open for writing counts as a writer, even in this
  // process.
  ASSERT_EQ(takeReadLease(descriptorOf(reading)), EAGAIN);
  fd_.reset();
  const int taken = takeReadLease(descriptorOf(reading));
  if (taken == EACCES || taken == EINVAL) {
    GTEST_SKIP() << "no lease to be had here (leases off, or not the file's owner)";
  }
  ASSERT_EQ(taken, 0);
  EXPECT_FALSE(leaseBroken(descriptorOf(reading)));
  // The kernel tells the holder by SIGIO too, which the tool ignores.
  struct sigaction ignore = {}, previous;
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGIO, &ignore, &previous);
  // A writer that comes now waits until the lease is given back.
  std::atomic<bool> opened{false}, returned{false};
  std::thread writer([&] {
    Fd writing(::open(path_.c_str(), O_WRONLY | O_CLOEXEC));
    opened = writing.valid();
    returned = true;
  });
  // The writer's open breaks the lease as it starts to wait; only the
  // kernel's own bound on the wait (lease-break-time) would let it in
  // unbroken, and then the lease was never seen breaking.
  bool broken = false;
  while (!broken && !returned) {
    broken = leaseBroken(descriptorOf(reading));
    if (!broken) std::this_thread::yield();
  }
  EXPECT_TRUE(broken);
  EXPECT_FALSE(opened);
  giveBackLease(descriptorOf(reading));
  writer.join();
  ::sigaction(SIGIO, &previous, nullptr);
  EXPECT_TRUE(opened);
#else
  EXPECT_EQ(takeReadLease(descriptorOf(reading)), ENOTSUP);
  EXPECT_FALSE(leaseBroken(descriptorOf(reading)));
#endif
}

TEST_F(SystemExtras, SwapsTwoNamesInOneStepWhereTheSystemCan) {
  const std::string other = directory_.path() + "/other.txt";
  Fd otherFd(::open(other.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  ASSERT_TRUE(otherFd.valid());
  Fd directory(::open(directory_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
#if TSUMMARY_HAVE_RENAME_EXCHANGE || TSUMMARY_HAVE_RENAME_SWAP
  struct stat before, otherBefore, after, otherAfter;
  ASSERT_EQ(::fstat(descriptorOf(fd_), &before), 0);
  ASSERT_EQ(::fstat(descriptorOf(otherFd), &otherBefore), 0);
  const int error = exchangeNames(descriptorOf(directory), "run.txt", "other.txt");
  if (cannotExchange(error)) GTEST_SKIP() << "this file system cannot swap names";
  ASSERT_EQ(error, 0);
  ASSERT_EQ(::stat(path_.c_str(), &after), 0);
  ASSERT_EQ(::stat(other.c_str(), &otherAfter), 0);
  EXPECT_EQ(after.st_ino, otherBefore.st_ino);
  EXPECT_EQ(otherAfter.st_ino, before.st_ino);
  // Both names must exist.
  EXPECT_EQ(exchangeNames(descriptorOf(directory), "run.txt", "none.txt"), ENOENT);
#else
  EXPECT_TRUE(cannotExchange(exchangeNames(descriptorOf(directory), "run.txt", "other.txt")));
#endif
}

TEST_F(SystemExtras, NotesTimesAsFinelyAsTheSystemKeepsThem) {
  const struct timespec times[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
  ASSERT_EQ(::futimens(descriptorOf(fd_), times), 0);
  struct stat status;
  ASSERT_EQ(::fstat(descriptorOf(fd_), &status), 0);
  FileStatus noted = fileStatusOf(status);
#if TSUMMARY_HAVE_ST_MTIM || TSUMMARY_HAVE_ST_MTIMESPEC
  // 1700000000 seconds times 10^9, plus the 123456789 nanoseconds; without a nanosecond field the
  // fraction is lost.
  EXPECT_EQ(noted.modified, 1700000000123456789);
#else
  EXPECT_EQ(noted.modified, 1700000000000000000);
#endif
  EXPECT_EQ(noted.size, 0u);
  // The mask leaves out the file type bits. The creation mode survives whole only under a umask
  // that clears none of it, such as 022.
  EXPECT_EQ(noted.mode & 07777, 0644u);
  EXPECT_EQ(noted.fileNumber, static_cast<std::uint64_t>(status.st_ino));
}

TEST_F(SystemExtras, AttributesAreCopiedOnlyWhereTheSystemHasThem) {
  const char value[] = "kept";
  // The size is 5, four letters and the terminator, so what is read back can be compared as a C
  // string.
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
  // Failure here is -1 with the reason in errno, unlike the lease and swap calls, which return the
  // error itself.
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
