#include "summary/windows/paths.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>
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

using Names = std::vector<std::string>;

// The names in the directory at `directory`, a full path with the prefix,
// sorted, with what each is: std::filesystem reaches no path beyond
// MAX_PATH here. A listing that fails is a failure of the test.
Names namesIn(const std::wstring& directory) {
  Names names;
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW((directory + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "FindFirstFileW on " << utf8FromWide(directory) << ": error "
                  << ::GetLastError();
    return names;
  }
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    std::string shown = utf8FromWide(name);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) shown += " (directory)";
    if (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) shown += " (hidden)";
    names.push_back(std::move(shown));
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

// A path longer than MAX_PATH, the 260 characters that Windows' calls take
// without the prefix: the whole pass works there, and leaves nothing but
// the file. Every call that fails says which it was, its error and what
// the deepest directory holds, since std::filesystem cannot look there.
TEST(SystemPath, ReachesFilesBeyondMaxPath) {
  TestDirectory directory("tsummary-long");
  std::string path = directory.path();
  const std::string level(100, 'd');
  // Taken apart from the bottom, with the prefix, which the directory's own
  // removal does not use; whatever stays in the way is named, before the
  // directory's removal fails on it.
  std::vector<std::wstring> levels;
  std::wstring wide;
  struct RemovedFromTheBottom {
    const std::vector<std::wstring>& levels;
    const std::wstring& file;
    ~RemovedFromTheBottom() {
      if (!file.empty() && !::DeleteFileW(file.c_str())) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {
          ADD_FAILURE() << "DeleteFileW on the file: error " << error << "; its directory holds "
                        << testing::PrintToString(namesIn(levels.back()));
        }
      }
      for (std::size_t i = levels.size(); i-- > 0;) {
        if (!::RemoveDirectoryW(levels[i].c_str())) {
          const DWORD error = ::GetLastError();
          ADD_FAILURE() << "RemoveDirectoryW on level " << i + 1 << ": error " << error
                        << "; it holds " << testing::PrintToString(namesIn(levels[i]));
        }
      }
    }
  } removed{levels, wide};
  while (path.size() <= 2 * MAX_PATH) {
    path += "/" + level;
    std::wstring name;
    ASSERT_EQ(systemPath(path, name), 0);
    const bool made = ::CreateDirectoryW(name.c_str(), nullptr);
    const DWORD error = made ? ERROR_SUCCESS : ::GetLastError();
    ASSERT_TRUE(made) << "CreateDirectoryW on level " << levels.size() + 1 << ": error " << error;
    levels.push_back(std::move(name));
  }
  path += "/run.txt";
  SCOPED_TRACE(std::to_string(path.size()) + " characters: " + path);
  std::wstring name;
  ASSERT_EQ(systemPath(path, name), 0);
  {
    HANDLE file = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = file == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "CreateFileW: error " << error;
    wide = name;
    DWORD written = 0;
    const bool wrote = ::WriteFile(file, "0 x 1\n1 x 2\n", 12, &written, nullptr);
    const DWORD writeError = wrote ? ERROR_SUCCESS : ::GetLastError();
    const bool closed = ::CloseHandle(file);
    const DWORD closeError = closed ? ERROR_SUCCESS : ::GetLastError();
    ASSERT_TRUE(wrote && written == 12)
        << "WriteFile: " << written << " bytes, error " << writeError;
    ASSERT_TRUE(closed) << "CloseHandle: error " << closeError;
  }
  TranscriptProgress progress;
  std::optional<PassFailure> failure = summariseFile(path, progress);
  // The thread's last error, which a failing step leaves as its own call's
  // more often than not: the errno of the failure maps many to one.
  const DWORD lastError = ::GetLastError();
  EXPECT_FALSE(failure) << "the pass failed at " << stepName(failure->step) << ", errno "
                        << failure->error << " (last Windows error " << lastError << ")"
                        << (failure->leftBehind.empty() ? "" : ", leaving ")
                        << failure->leftBehind;
  EXPECT_EQ(namesIn(levels.back()), Names{"run.txt"});
  HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  const DWORD error = file == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << "CreateFileW to read it back: error " << error;
  char start[16] = {};
  DWORD got = 0;
  const bool read = ::ReadFile(file, start, sizeof start - 1, &got, nullptr);
  const DWORD readError = read ? ERROR_SUCCESS : ::GetLastError();
  ::CloseHandle(file);
  ASSERT_TRUE(read) << "ReadFile: error " << readError;
  EXPECT_STREQ(start, "#TotalTime 1\r\n#");
}

}  // namespace
}  // namespace tsummary::windows
