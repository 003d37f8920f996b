#include "summary/windows/replace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "summary/test_directory.h"
#include "summary/windows/file_status.h"
#include "summary/windows/handle.h"
#include "summary/windows/paths.h"

namespace tsummary::windows {
namespace {

FileStatus statusAt(const std::wstring& path) {
  Fd file = owning(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
  FileStatus status;
  EXPECT_TRUE(file.valid());
  EXPECT_EQ(statusOf(handleOf(file), status), 0);
  return status;
}

// A file is removed by its name only while the name still denotes it:
// another that took the name meanwhile stays.
TEST(RemoveIfStill, RemovesOnlyTheFileItMeans) {
  TestDirectory directory("tsummary-removal");
  const std::string path = directory / ".run.txt.tsummary-AbCd1234.tmp";
  std::wstring name;
  ASSERT_EQ(systemPath(path, name), 0);
  std::ofstream(path, std::ios::binary) << "ours";
  const FileStatus ours = statusAt(name);
  // Kept open, so that its number cannot be given to the newcomer.
  Fd held = owning(::CreateFileW(name.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(::MoveFileExW(name.c_str(), (name + L".moved").c_str(), 0));
  std::ofstream(path, std::ios::binary) << "theirs";
  const FileStatus theirs = statusAt(name);
  EXPECT_EQ(removeIfStill(name.c_str(), ours.device, ours.fileNumber),
            DWORD{ERROR_FILE_INVALID});
  EXPECT_EQ(statusAt(name).fileNumber, theirs.fileNumber);
  EXPECT_EQ(removeIfStill(name.c_str(), theirs.device, theirs.fileNumber),
            DWORD{ERROR_SUCCESS});
  EXPECT_EQ(::GetFileAttributesW(name.c_str()), INVALID_FILE_ATTRIBUTES);
  held.reset();
}

}  // namespace
}  // namespace tsummary::windows
