/*
 * Checks on real descriptors that an Fd keeps its descriptor open through moves and closes it when
 * destroyed or replaced, and that writeAll reports a failure's errno.
 */
#include "summary/fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>

namespace tsummary {
namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(Fd, ClosesOnceWhateverHappensToIt) {
  int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    Fd first(raw);
    Fd second = std::move(first);
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), raw);
    Fd third;
    third = std::move(second);
    EXPECT_TRUE(isOpen(raw));
  }
  EXPECT_FALSE(isOpen(raw));

  Fd replaced(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  int old = replaced.get();
  // Opened while old is still open, so it gets another number and cannot make old look open below.
  replaced = Fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  EXPECT_FALSE(isOpen(old));
  EXPECT_TRUE(replaced.close());
  EXPECT_FALSE(replaced.valid());
  // The first close left -1 behind, which the system's close refuses.
  EXPECT_FALSE(replaced.close());
}

TEST(WriteAll, WritesEverythingOrSaysWhy) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  Fd reading(ends[0]), writing(ends[1]);
  EXPECT_EQ(writeAll(writing.get(), "abc").code, 0);
  char got[4] = {};
  ASSERT_EQ(::read(reading.get(), got, 3), 3);
  EXPECT_EQ(std::string(got), "abc");
  // A pipe's read end takes no writes, so the write fails at once.
  EXPECT_EQ(writeAll(reading.get(), "x").code, EBADF);
}

}  // namespace
}  // namespace tsummary
