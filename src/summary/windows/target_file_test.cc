/*
 * Runs findTarget, openTargetToReplace and lookAtTargetAfresh against a real file in a directory
 * made for the test. The fixture writes a small file and records its status; the tests then find
 * the target by name, in some cases change what is on disk, and compare the outcome with that
 * recorded status. A failure comes back as an optional, so an empty one means success and
 * EXPECT_FALSE is the check for it. Where a failure is expected, its step or its errno value is
 * checked too.
 */
#include "summary/target_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "summary/test_directory.h"
#include "summary/windows/file_status.h"
#include "summary/windows/handle.h"
#include "summary/windows/paths.h"

namespace tsummary {
namespace {

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros return without a value, which a
// function returning FileStatus cannot do. After a failure it therefore runs on and returns
// whatever status it has.
FileStatus statusOfFileAt(const std::string& path) {
  std::wstring name;
  EXPECT_EQ(windows::systemPath(path, name), 0) << path;
  Fd file = windows::owning(::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, 0, nullptr));
  FileStatus status;
  EXPECT_EQ(windows::statusOf(windows::handleOf(file), status), 0) << path;
  return status;
}

class TargetFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(directory_ / "data");
    // The stream is a temporary, closed at the end of this statement, so all 6 bytes are written
    // before the status is taken. Binary mode keeps the line end a single byte.
    std::ofstream(file_, std::ios::binary) << "0 x 1\n";
    status_ = statusOfFileAt(file_);
  }

  // Must stay declared before file_, whose initialiser uses it: members are initialised in the
  // order of their declaration.
  TestDirectory directory_{"tsummary-target"};
  std::string file_ = directory_ / "data/run.txt";
  FileStatus status_;
};

// Every way of naming the file leads to its full path; names of what is not
// there, or not a file, say why.
TEST_F(TargetFileTest, FindsTheFileItselfByAnyName) {
  std::string backslashed = file_;
  for (char& c : backslashed) {
    if (c == '/') c = '\\';
  }
  struct Case {
    std::string path;
    int error;  // 0: found the file
  } cases[] = {
      {file_, 0},
      {backslashed, 0},
      {directory_ / "data/../data/./run.txt", 0},
      {directory_ / "data//run.txt", 0},
      {directory_ / "data/missing.txt", ENOENT},
      {directory_ / "missing/run.txt", ENOENT},
      {"NUL", EINVAL},
      {directory_ / "data/nul", EINVAL},
      {directory_ / "data/\xff.txt", EILSEQ},
  };
  for (const Case& c : cases) {
    TargetFile target;
    std::optional<PassFailure> failure = findTarget(c.path, target);
    if (c.error != 0) {
      ASSERT_TRUE(failure) << c.path;
      EXPECT_EQ(failure->error, c.error) << c.path;
      continue;
    }
    ASSERT_FALSE(failure) << c.path << ": " << failure->error;
    EXPECT_FALSE(target.directory.valid());
    // Only the end is compared, because what comes before depends on where the test directory
    // lies. Backslashes are expected even for names given with slashes or dots, since the final
    // path comes from Windows.
    EXPECT_TRUE(target.name.ends_with("\\data\\run.txt")) << target.name;
    EXPECT_FALSE(lookAtTargetAfresh(target, status_)) << c.path;
  }
}

// The link stays a link; the file it leads to is the one replaced.
TEST_F(TargetFileTest, FollowsASymbolicLinkToTheFile) {
  const std::string link = directory_ / "link.txt";
  std::wstring linkName, linkTarget;
  ASSERT_EQ(windows::systemPath(link, linkName), 0);
  ASSERT_EQ(windows::systemPath(file_, linkTarget), 0);
  // Windows asks for a privilege, or developer mode; wine 8 says it made
  // one and makes none.
  if (!::CreateSymbolicLinkW(linkName.c_str(), linkTarget.c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      ::GetFileAttributesW(linkName.c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "cannot make a symbolic link here";
  }
  TargetFile target;
  ASSERT_FALSE(findTarget(link, target));
  // Ending in run.txt and not link.txt shows that the link was resolved.
  EXPECT_TRUE(target.name.ends_with("\\data\\run.txt")) << target.name;
  EXPECT_FALSE(lookAtTargetAfresh(target, status_));
}

TEST_F(TargetFileTest, RefusesToWriteWhatMayNotBeReplaced) {
  TargetFile target;
  ASSERT_FALSE(findTarget(file_, target));
  std::wstring name;
  ASSERT_EQ(windows::systemPath(file_, name), 0);
  Fd opened;
  EXPECT_FALSE(openTargetToReplace(target, status_, opened));
  EXPECT_TRUE(opened.valid());
  opened.reset();

  // The open itself succeeds here; it is the comparison with an empty status that fails.
  std::optional<PassFailure> failure = openTargetToReplace(target, FileStatus{}, opened);
  ASSERT_TRUE(failure);
  EXPECT_EQ(stepName(failure->step), stepName(FailedStep::notTheSameFile));
  // The handle is stored before the file's identity is checked, so it is still open after that
  // failure. Left open for writing, it would make the next open, which shares reading only, fail.
  opened.reset();

  // A program that lets no one else write the file has it in use.
  {
    // Sharing only reading makes the request for write access a sharing violation. The block ends
    // the hold before the read-only case, which would otherwise meet the same violation.
    Fd holder = windows::owning(::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                              nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder.valid());
    failure = openTargetToReplace(target, status_, opened);
    ASSERT_TRUE(failure);
    EXPECT_EQ(stepName(failure->step), stepName(FailedStep::otherWriter));
    EXPECT_EQ(failure->error, EBUSY);
  }

  ASSERT_TRUE(::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_READONLY));
  failure = openTargetToReplace(target, status_, opened);
  ::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
  // Checked only once the attribute is cleared: a failed ASSERT leaves the test at once and would
  // leave the file read-only.
  ASSERT_TRUE(failure);
  EXPECT_EQ(stepName(failure->step), stepName(FailedStep::openForWriting));
  EXPECT_EQ(failure->error, EACCES);
}

TEST_F(TargetFileTest, NoticesAnotherFileInItsPlace) {
  TargetFile target;
  ASSERT_FALSE(findTarget(file_, target));
  // Kept, so that the new file cannot be given the old one's number.
  std::filesystem::rename(file_, directory_ / "data/old.txt");
  // As long as the old content, 6 bytes, so the size cannot give the new file away.
  std::ofstream(file_, std::ios::binary) << "0 x 2\n";
  std::optional<PassFailure> failure = lookAtTargetAfresh(target, status_);
  ASSERT_TRUE(failure);
  EXPECT_EQ(stepName(failure->step), stepName(FailedStep::nameReplaced));
  // With no file at the name at all, the answer is the same step as for another file there.
  std::filesystem::remove(file_);
  failure = lookAtTargetAfresh(target, status_);
  ASSERT_TRUE(failure);
  EXPECT_EQ(stepName(failure->step), stepName(FailedStep::nameReplaced));
}

// The file itself, written since it was read, has changed.
TEST_F(TargetFileTest, NoticesTheFileChanged) {
  TargetFile target;
  ASSERT_FALSE(findTarget(file_, target));
  // Appending keeps the same file and grows it from 6 to 12 bytes, so the step is fileChanged and
  // not nameReplaced.
  std::ofstream(file_, std::ios::binary | std::ios::app) << "1 x 2\n";
  std::optional<PassFailure> failure = lookAtTargetAfresh(target, status_);
  ASSERT_TRUE(failure);
  EXPECT_EQ(stepName(failure->step), stepName(FailedStep::fileChanged));
}

}  // namespace
}  // namespace tsummary
