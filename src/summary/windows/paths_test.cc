/*
 * Checks how systemPath turns UTF-8 names into full, prefixed paths or refuses them, then puts
 * such a path to use. The first two tests run through tables of names with the path or errno
 * expected. The last builds directories deeper than MAX_PATH, writes a small transcript there with
 * direct system calls, runs summariseFile on it and reads the start of the result back.
 */
#include "summary/windows/paths.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "summary/summary_pass.h"
#include "summary/test_directory.h"
#include "summary/transcript_progress.h"
#include "summary/windows/wide_text.h"

namespace tsummary::windows {
namespace {

std::wstring workingDirectory() {
  // Asked with no buffer, the call returns the size including the terminating null; the second
  // call returns the length without it, so the resize drops that null.
  std::wstring directory(::GetCurrentDirectoryW(0, nullptr), L'\0');
  directory.resize(::GetCurrentDirectoryW(static_cast<DWORD>(directory.size()),
                                          directory.data()));
  return directory;
}

TEST(SystemPath, MakesEveryNameFullAndPrefixed) {
  const std::wstring here = workingDirectory();
  // At the root of a drive the working directory already ends in a backslash, and a second one
  // would spoil the expected paths.
  const std::wstring separator = here.ends_with(L'\\') ? L"" : L"\\";
  struct Case {
    std::string name;
    std::wstring path;
  } cases[] = {
      {"run.txt", L"\\\\?\\" + here + separator + L"run.txt"},
      {"data/../data/./run.txt", L"\\\\?\\" + here + separator + L"data\\run.txt"},
      {"C:/data/run.txt", L"\\\\?\\C:\\data\\run.txt"},
      {"\\\\server\\share\\run.txt", L"\\\\?\\UNC\\server\\share\\run.txt"},
      {"\\\\?\\C:\\data\\run.txt", L"\\\\?\\C:\\data\\run.txt"},
      {"C:\\\xe6\x97\xa5\\run.txt", L"\\\\?\\C:\\\u65e5\\run.txt"},
  };
  for (const Case& c : cases) {
    std::wstring path;
    EXPECT_EQ(systemPath(c.name, path), 0) << c.name;
    EXPECT_EQ(path, c.path) << c.name;
  }
}

TEST(SystemPath, RefusesDevicesAndWhatIsNoName) {
  struct Case {
    std::string name;
    int error;
  } cases[] = {
      {"", ENOENT},       {"NUL", EINVAL},          {"C:\\data\\nul", EINVAL},
      {"COM1", EINVAL},   {"\\\\.\\pipe\\x", EINVAL}, {"\xff", EILSEQ},
  };
  // The empty name and the lone 0xff byte fail before the name is made full; the others are
  // refused for the device path they become.
  for (const Case& c : cases) {
    std::wstring path;
    EXPECT_EQ(systemPath(c.name, path), c.error) << c.name;
  }
}

// A path longer than MAX_PATH, the 260 characters that Windows' calls take
// without the prefix: the whole pass works there.
TEST(SystemPath, ReachesFilesBeyondMaxPath) {
  TestDirectory directory("tsummary-long");
  std::string path = directory.path();
  const std::string level(100, 'd');
  // Taken apart from the bottom, with the prefix, which the directory's own
  // removal does not use.
  std::vector<std::wstring> levels;
  // A destructor does this so that a failed ASSERT, which returns early, still cleans up. It runs
  // before the destructor of directory, declared earlier, and goes deepest first because
  // RemoveDirectoryW takes only empty directories.
  struct RemovedFromTheBottom {
    std::vector<std::wstring>& levels;
    ~RemovedFromTheBottom() {
      for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
        ::RemoveDirectoryW(level->c_str());
      }
    }
  } removed{levels};
  // Each level adds 101 characters: from a start of 40, five levels give 545, past the limit of
  // 520.
  while (path.size() <= 2 * MAX_PATH) {
    path += "/" + level;
    std::wstring wide;
    ASSERT_EQ(systemPath(path, wide), 0);
    ASSERT_TRUE(::CreateDirectoryW(wide.c_str(), nullptr)) << ::GetLastError();
    levels.push_back(wide);
  }
  path += "/run.txt";
  std::wstring wide;
  ASSERT_EQ(systemPath(path, wide), 0);
  {
    HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written;
    ::WriteFile(file, "0 x 1\n1 x 2\n", 12, &written, nullptr);
    ::CloseHandle(file);
  }
  TranscriptProgress progress;
  std::optional<PassFailure> failure = summariseFile(path, progress);
  EXPECT_FALSE(failure) << stepName(failure->step) << " " << failure->error;
  HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // At most 15 bytes are read into the 16 zeroed ones, so the text stays terminated; the expected
  // start is exactly 15 long.
  char start[16] = {};
  DWORD got = 0;
  ::ReadFile(file, start, sizeof start - 1, &got, nullptr);
  ::CloseHandle(file);
  ::DeleteFileW(wide.c_str());
  EXPECT_STREQ(start, "#TotalTime 1\r\n#");
}

}  // namespace
}  // namespace tsummary::windows
