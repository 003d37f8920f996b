#include "summary/byte_mask.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace tsummary {
namespace {

using namespace std::string_view_literals;

std::uint64_t maskByLoop(const char* bytes, char c) {
  std::uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) {
    if (bytes[i] == c) mask |= std::uint64_t{1} << i;
  }
  return mask;
}

// Every byte value at every position, among neighbours that are and are not
// the byte looked for, must land on its own bit: a carry or a sign mix-up
// between bytes shows here.
TEST(ByteMask, MarksExactlyTheBytesLookedFor) {
  std::mt19937 random(7);
  for (char wanted : {' ', '\n', '\0', '\x7f', '\x80', '\xff'}) {
    for (int round = 0; round < 2000; ++round) {
      std::string bytes(64, '\0');
      for (char& c : bytes) {
        c = random() % 3 == 0 ? wanted : static_cast<char>(random() % 256);
      }
      const std::uint64_t expected = maskByLoop(bytes.data(), wanted);
      ASSERT_EQ(byteMaskPortable(bytes.data(), wanted), expected) << round;
      ASSERT_EQ(byteMask(bytes.data(), wanted), expected) << round;
    }
    for (int value = 0; value < 256; ++value) {
      std::string bytes(64, static_cast<char>(value));
      const std::uint64_t expected = maskByLoop(bytes.data(), wanted);
      EXPECT_EQ(byteMaskPortable(bytes.data(), wanted), expected) << value;
      EXPECT_EQ(byteMask(bytes.data(), wanted), expected) << value;
    }
  }
}

// A set marks where any of its bytes stands, and nothing else.
TEST(ByteMask, MarksEveryByteOfASet) {
  std::mt19937 random(11);
  for (std::string_view set : {"\t"sv, " \t"sv, " \n\xff"sv}) {
    for (int round = 0; round < 2000; ++round) {
      std::string bytes(64, '\0');
      for (char& c : bytes) {
        c = random() % 2 == 0 ? set[random() % set.size()]
                              : static_cast<char>(random() % 256);
      }
      std::uint64_t expected = 0;
      for (char c : set) expected |= maskByLoop(bytes.data(), c);
      ASSERT_EQ(byteSetMask(bytes.data(), set), expected) << round;
    }
  }
}

}  // namespace
}  // namespace tsummary
