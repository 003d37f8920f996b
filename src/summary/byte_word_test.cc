#include "summary/byte_word.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tsummary {
namespace {

// The word tricks count places from the first byte: a load in the
// processor's own byte order would put it at the wrong end on some of them.
TEST(LoadWord, PutsTheFirstByteLowest) {
  const char bytes[] = "\x01\x23\x45\x67\x89\xab\xcd\xef\xff";
  EXPECT_EQ(loadWord(bytes), 0xefcdab8967452301u);
  EXPECT_EQ(loadWord(bytes + 1), 0xffefcdab89674523u);
}

}  // namespace
}  // namespace tsummary
