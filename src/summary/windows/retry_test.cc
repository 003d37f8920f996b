#include "summary/windows/retry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "summary/test_directory.h"
#include "summary/windows/handle.h"
#include "summary/windows/paths.h"

namespace tsummary::windows {
namespace {

// A program that holds the file for a moment (a virus scanner, an indexer)
// is waited for. Here it lets go just as the first rename over the file has
// been refused, and the next attempt, after the first wait, replaces it.
TEST(RetryWhileMomentary, MakesTheAttemptAgainOnceAHolderLetsGo) {
  TestDirectory directory("tsummary-retry");
  const std::string target = directory / "run.txt", replacement = directory / "new.txt";
  std::ofstream(target, std::ios::binary) << "old\n";
  std::ofstream(replacement, std::ios::binary) << "new\r\n";
  std::wstring targetName, replacementName;
  ASSERT_EQ(systemPath(target, targetName), 0);
  ASSERT_EQ(systemPath(replacement, replacementName), 0);
  // Shared for reading and writing but not its removal, so that no rename
  // may replace it meanwhile.
  Fd holder = owning(::CreateFileW(targetName.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   0, nullptr));
  ASSERT_TRUE(holder.valid());
  int attempts = 0;
  DWORD refused = ERROR_SUCCESS;
  const DWORD error = retryWhileMomentary([&] {
    const DWORD result = ::MoveFileExW(replacementName.c_str(), targetName.c_str(),
                                       MOVEFILE_REPLACE_EXISTING)
                             ? ERROR_SUCCESS
                             : ::GetLastError();
    if (++attempts == 1) {
      refused = result;
      holder.reset();
    }
    return result;
  });
  EXPECT_TRUE(isMomentary(refused)) << refused;
  EXPECT_EQ(error, DWORD{ERROR_SUCCESS});
  EXPECT_EQ(attempts, 2);
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new\r\n");
}

// A refusal that does not pass by itself is not tried again.
TEST(RetryWhileMomentary, GivesUpAtOnceOnAnotherError) {
  int attempts = 0;
  EXPECT_EQ(retryWhileMomentary([&] {
              ++attempts;
              return static_cast<DWORD>(ERROR_FILE_NOT_FOUND);
            }),
            DWORD{ERROR_FILE_NOT_FOUND});
  EXPECT_EQ(attempts, 1);
}

}  // namespace
}  // namespace tsummary::windows
