#include "summary/temporary_name.h"

#include <gtest/gtest.h>

#include <string>

namespace tsummary {
namespace {

// The random part is eight letters and digits, the lowest digit of the
// bits in base 62 first.
TEST(TemporaryName, IsTheHiddenNameWithTheMarkerAndTheRandomPart) {
  EXPECT_EQ(temporaryNameFor<char>("run.txt", 0), ".run.txt.tsummary-AAAAAAAA.tmp");
  EXPECT_EQ(temporaryNameFor<char>("run.txt", 1 + 61 * 62), ".run.txt.tsummary-B9AAAAAA.tmp");
  EXPECT_EQ(temporaryNameFor<char>("run.txt", ~std::uint64_t{0}),
            ".run.txt.tsummary-PiRKGBkR.tmp");
  EXPECT_EQ(temporaryNameFor<char>("", 0), "..tsummary-AAAAAAAA.tmp");
}

// A long name keeps its first 200 units, so that the whole stays within
// 255; counted in bytes, a UTF-8 character may be cut, as the system counts
// bytes too; in UTF-16, a pair never is.
TEST(TemporaryName, KeepsTheFirst200UnitsOfALongName) {
  const std::string longName(300, 'a');
  EXPECT_EQ(temporaryNameFor<char>(longName, 0),
            "." + std::string(200, 'a') + ".tsummary-AAAAAAAA.tmp");
  const std::string cutInUtf8 = std::string(199, 'a') + "\xc3\xa9" + "b";
  EXPECT_EQ(temporaryNameFor<char>(cutInUtf8, 0),
            "." + std::string(199, 'a') + "\xc3" + ".tsummary-AAAAAAAA.tmp");

  const auto named = [](const std::u16string& kept) {
    std::u16string name(1, u'.');
    name.append(kept).append(u".tsummary-AAAAAAAA.tmp");
    return name;
  };
  const std::u16string pairAtTheCut = std::u16string(199, u'a') + u"\U0001F600" + u"b";
  EXPECT_EQ(temporaryNameFor<char16_t>(pairAtTheCut, 0),
            named(std::u16string(199, u'a')));
  // A pair that ends exactly at the cut is whole, and kept.
  const std::u16string pairBeforeTheCut = std::u16string(198, u'a') + u"\U0001F600" + u"b";
  EXPECT_EQ(temporaryNameFor<char16_t>(pairBeforeTheCut, 0),
            named(pairBeforeTheCut.substr(0, 200)));
  // A name that ends in a first half, uncut, keeps it.
  const std::u16string endsInAHalf = std::u16string(10, u'a') + char16_t{0xD83D};
  EXPECT_EQ(temporaryNameFor<char16_t>(endsInAHalf, 0),
            named(endsInAHalf));
}

}  // namespace
}  // namespace tsummary
