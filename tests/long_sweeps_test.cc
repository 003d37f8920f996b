// The long sweeps: the signals of the everyday fault tests, every one of
// them at each of the tool's calls, on a larger file, so that each moment
// meets each signal. Registered only with -DTSUMMARY_LONG_TESTS=ON, under
// the CTest label "long".

#include <gtest/gtest.h>

#include "fault_fixture.h"

namespace tsummary::tooltest {
namespace {

// Past the size that is read on several threads where there are several
// processors (here one), and past the 2 MiB after which the kernel is
// asked to start writing out.
constexpr std::size_t kSignalledFileSize = 24 << 20;

TEST_F(SignalTest, ManyKillsLeaveTheFileOldOrNewNeverMixed) {
  SKIP_UNLESS_THE_TOOLS_CALLS_CAN_BE_AIMED_AT();
  Outcomes outcomes = killAtEachCall(kSignalledFileSize);
  EXPECT_GT(outcomes.old, 0);
  EXPECT_GT(outcomes.complete, 0);
}

TEST_F(SignalTest, ManyInterruptsLeaveNothingBehind) {
  SKIP_UNLESS_THE_TOOLS_CALLS_CAN_BE_AIMED_AT();
  Outcomes outcomes = interruptAtEachCall(kSignalledFileSize, Rounds::everyAtEachCall);
  EXPECT_GT(outcomes.old, 0);
  EXPECT_GT(outcomes.complete, 0);
}

}  // namespace
}  // namespace tsummary::tooltest
