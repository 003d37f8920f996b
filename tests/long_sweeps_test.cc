// The long sweeps: the kills of the everyday fault tests, many more of them
// on a larger file, so that rarer moments (the flush, the rename, the flush
// of the directory) are hit too. Registered only with
// -DTSUMMARY_LONG_TESTS=ON, under the CTest label "long".

#include <gtest/gtest.h>

#include "fault_fixture.h"

namespace tsummary::tooltest {
namespace {

constexpr std::size_t kSignalledFileSize = 24 << 20;

TEST_F(SignalTest, ManyKillsLeaveTheFileOldOrNewNeverMixed) {
  Outcomes outcomes = killRepeatedly(kSignalledFileSize, 60);
  EXPECT_GT(outcomes.old, 0);
  EXPECT_GT(outcomes.complete, 0);
}

TEST_F(SignalTest, ManyInterruptsLeaveNothingBehind) {
  Outcomes outcomes = interruptRepeatedly(kSignalledFileSize, 10);
  EXPECT_GT(outcomes.old, 0);
  EXPECT_GT(outcomes.complete, 0);
}

}  // namespace
}  // namespace tsummary::tooltest
