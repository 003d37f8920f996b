/*
 * Checks, against real kernel handles, that an Fd closes what it owns exactly once through moves,
 * replacement and explicit closing, and that writeAll delivers its bytes or reports an error.
 */
#include "summary/fd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>

#include "summary/windows/handle.h"

namespace tsummary {
namespace {

bool isOpen(NativeHandle handle) {
  DWORD flags;
  return ::GetHandleInformation(windows::handleOf(handle), &flags) != 0;
}

Fd openNul() {
  return windows::owning(::CreateFileW(L"NUL", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                       nullptr));
}

TEST(Fd, ClosesOnceWhateverHappensToIt) {
  Fd first = openNul();
  ASSERT_TRUE(first.valid());
  const NativeHandle raw = first.get();
  {
    Fd second = std::move(first);
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), raw);
    Fd third;
    third = std::move(second);
    EXPECT_TRUE(isOpen(raw));
  }
  // Ownership ended in third, whose destructor closes the handle; second was left empty by the
  // move, so its own destructor has nothing to close.
  EXPECT_FALSE(isOpen(raw));

  Fd replaced = openNul();
  const NativeHandle old = replaced.get();
  // The new handle is opened before the assignment drops the old one, so the system cannot reuse
  // the old value and isOpen(old) tests the right handle.
  replaced = openNul();
  EXPECT_FALSE(isOpen(old));
  EXPECT_TRUE(replaced.close());
  EXPECT_FALSE(replaced.valid());
  EXPECT_FALSE(replaced.close());
}

TEST(Fd, AFailedOpenIsNone) {
  Fd missing = windows::owning(::CreateFileW(L"no such directory\\run.txt", GENERIC_READ, 0,
                                             nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(missing.valid());
}

TEST(WriteAll, WritesEverythingOrSaysWhy) {
  HANDLE readEnd, writeEnd;
  ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  Fd reading = windows::owning(readEnd), writing = windows::owning(writeEnd);
  EXPECT_EQ(writeAll(writing.get(), "abc").code, 0);
  char got[4] = {};
  DWORD n = 0;
  ASSERT_TRUE(::ReadFile(readEnd, got, 3, &n, nullptr));
  EXPECT_EQ(std::string(got, n), "abc");
  // The read end of the pipe has no write access, so WriteFile fails and its error must come back.
  EXPECT_NE(writeAll(reading.get(), "x").code, 0);
}

}  // namespace
}  // namespace tsummary
