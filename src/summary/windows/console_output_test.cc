#include "summary/windows/console_output.h"

#include <gtest/gtest.h>

#include <string>

#include "summary/fd.h"
#include "summary/windows/handle.h"

namespace tsummary::windows {
namespace {

// Standard output redirected to a pipe, as a script or the tests see it.
class ConsoleOutputToAPipe : public testing::Test {
 protected:
  void SetUp() override {
    HANDLE readEnd, writeEnd;
    ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 1 << 20));
    reading_ = owning(readEnd);
    writing_ = owning(writeEnd);
  }
  std::string available() {
    std::string bytes;
    DWORD waiting = 0;
    while (::PeekNamedPipe(handleOf(reading_), nullptr, 0, nullptr, &waiting, nullptr) &&
           waiting > 0) {
      std::string chunk(waiting, '\0');
      DWORD n = 0;
      if (!::ReadFile(handleOf(reading_), chunk.data(), waiting, &n, nullptr)) break;
      bytes.append(chunk, 0, n);
    }
    return bytes;
  }

  Fd reading_, writing_;
};

TEST_F(ConsoleOutputToAPipe, EndsEveryLineWithCarriageReturnLineFeed) {
  ConsoleOutput output(handleOf(writing_));
  output.write("Read a comment\nRead ");
  output.write("0 x 1");
  EXPECT_EQ(available(), "") << "written before the flush";
  output.write("\n");
  output.flush();
  EXPECT_EQ(available(), "Read a comment\r\nRead 0 x 1\r\n");
}

// Text longer than the buffer, with characters of every length and bytes
// that are not UTF-8 at every place, reaches a pipe as the same bytes.
TEST_F(ConsoleOutputToAPipe, PassesLongTextThroughByteForByte) {
  std::string text, expected;
  const std::string pieces[] = {"ab", "\xc3\xa9", "\xe6\x97\xa5", "\xf0\x9f\xa7\xaa",
                                "\xff", "\n", std::string(1, '\0')};
  for (int i = 0; i < 5000; ++i) {
    const std::string& piece = pieces[i * 7 % 11 % 7];
    text += piece;
    expected += piece == "\n" ? "\r\n" : piece;
  }
  {
    ConsoleOutput output(handleOf(writing_));
    output.write(text);
    output.flush();
  }
  EXPECT_EQ(available(), expected);
}

TEST_F(ConsoleOutputToAPipe, WritesWhatItHoldsWhenItGoes) {
  {
    ConsoleOutput output(handleOf(writing_));
    output.write("Done reading data; writing back\n");
  }
  EXPECT_EQ(available(), "Done reading data; writing back\r\n");
}

}  // namespace
}  // namespace tsummary::windows
