#include "summary/held_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace tsummary {
namespace {

// A row far longer than the buffer goes through it piece by piece, whole
// and in order, and the buffer never holds more than its size.
TEST(HeldProgress, PassesALongRowThroughInPiecesOfItsSize) {
  constexpr std::size_t kCapacity = 16;
  HeldProgress held(kCapacity);
  std::string row;
  for (int i = 0; i < 1000; ++i) row += std::to_string(i) + " ";
  std::thread pass([&] {
    held.onComment();
    held.onDataStart();
    held.onFirstRowStart();
    held.onFirstRowPiece(row);
    held.onFirstRowEnd();
    held.onWritingBack();
    held.finish();
  });
  std::string shown, taken;
  while (held.take(taken)) {
    EXPECT_LE(taken.size(), kCapacity);
    shown += taken;
  }
  pass.join();
  EXPECT_EQ(shown, "Read a comment\nReading data \nRead " + row +
                       "\nDone reading data; writing back\n");
}

// A pass whose lines are no longer wanted never waits for them to be
// taken, however many it reports.
TEST(HeldProgress, ADiscardedPassNeverWaits) {
  HeldProgress held(8);
  std::thread pass([&] {
    for (int i = 0; i < 1000; ++i) held.onComment();
    held.finish();
  });
  held.discard();
  pass.join();
  std::string taken;
  EXPECT_FALSE(held.take(taken));
  EXPECT_EQ(taken, "");
}

}  // namespace
}  // namespace tsummary
