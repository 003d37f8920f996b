#include "summary/windows/wide_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace tsummary::windows {
namespace {

// Every name Windows can give survives the way to bytes and back, lone
// surrogates included, and its bytes are UTF-8 wherever it is valid UTF-16.
TEST(WideText, EveryWindowsNameComesBackUnchanged) {
  struct Case {
    std::wstring wide;
    std::string utf8;
  } cases[] = {
      {L"run.txt", "run.txt"},
      {L"caf\u00e9 \u00fc", "caf\xc3\xa9 \xc3\xbc"},
      {L"\u65e5\u672c\u8a9e.txt", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt"},
      {L"\U0001F9EA", "\xf0\x9f\xa7\xaa"},
      {L"\uFFFF\u0800\u07FF\u0080\u007F", "\xef\xbf\xbf\xe0\xa0\x80\xdf\xbf\xc2\x80\x7f"},
      {std::wstring(1, wchar_t(0xD83E)) + L"x", "\xed\xa0\xbe" "x"},
      {std::wstring(1, wchar_t(0xDDEA)), "\xed\xb7\xaa"},
      {std::wstring{wchar_t(0xDDEA), wchar_t(0xD83E)}, "\xed\xb7\xaa\xed\xa0\xbe"},
      {std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8FromWide(c.wide), c.utf8);
    std::wstring back;
    EXPECT_EQ(wideFromUtf8(c.utf8, back), 0) << c.utf8;
    EXPECT_EQ(back, c.wide) << c.utf8;
  }
}

// Bytes that are not UTF-8 name no file: refused, not guessed at.
TEST(WideText, RefusesBytesThatAreNotUtf8) {
  const std::string notUtf8[] = {
      "\x80",              // a continuation byte alone
      "a\xc3",             // a character cut off
      "\xe6\x97",          // another
      "\xc0\xaf",          // "/" spelt long
      "\xe0\x80\xaf",      // the same, longer
      "\xf0\x80\x80\xaf",  // and longer still
      "\xf4\x90\x80\x80",  // beyond U+10FFFF
      "\xf8\x88\x80\x80\x80",
      "\xc3\x28",  // a lead byte without its continuation
      "\xff",
  };
  for (const std::string& bytes : notUtf8) {
    std::wstring wide;
    EXPECT_EQ(wideFromUtf8(bytes, wide), EILSEQ) << testing::PrintToString(bytes);
  }
}

// What the console writer relies on: a character cut off at the end of its
// buffer is told apart from one that is wrong.
TEST(WideText, DecodingTellsACutOffCharacterFromAWrongOne) {
  EXPECT_EQ(decodeUtf8("\xe6\x97").length, 0u);
  EXPECT_EQ(decodeUtf8("").length, 0u);
  DecodedCharacter wrong = decodeUtf8("\xe6" "a");
  EXPECT_EQ(wrong.length, 1u);
  EXPECT_EQ(wrong.codePoint, -1);
  DecodedCharacter whole = decodeUtf8("\xe6\x97\xa5rest");
  EXPECT_EQ(whole.length, 3u);
  EXPECT_EQ(whole.codePoint, 0x65e5);
}

}  // namespace
}  // namespace tsummary::windows
