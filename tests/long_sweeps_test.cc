// The long sweeps: the kills of the everyday fault tests, many more of them
// on a larger file, so that rarer moments (the flush, the rename, the flush
// of the directory) are hit too. Registered only with
// -DTSUMMARY_LONG_TESTS=ON, under the CTest label "long".

#include <signal.h>

#include <gtest/gtest.h>

#include <vector>

#include "fault_fixture.h"

namespace tsummary::tooltest {
namespace {

constexpr std::size_t kSignalledFileSize = 24 << 20;

TEST_F(SignalTest, ManyKillsLeaveTheFileOldOrNewNeverMixed) {
  Outcomes outcomes = stopRepeatedly(kSignalledFileSize, std::vector<int>(60, SIGKILL),
                                     [this](int, int) { expectOnlyLeftovers(); });
  EXPECT_GT(outcomes.old, 0);
  EXPECT_GT(outcomes.complete, 0);
}

TEST_F(SignalTest, ManyInterruptsLeaveNothingBehind) {
  std::vector<int> signals;
  for (int round = 0; round < 10; ++round) {
    signals.insert(signals.end(), {SIGINT, SIGTERM, SIGHUP});
  }
  Outcomes outcomes =
      stopRepeatedly(kSignalledFileSize, signals, [this](int signal, int status) {
        EXPECT_TRUE(status == 0 || status == 128 + signal) << status;
        EXPECT_EQ(listDirectory(dir_.path()), Names{"run.txt"}) << "signal " << signal;
      });
  EXPECT_GT(outcomes.old, 0);
  EXPECT_GT(outcomes.complete, 0);
}

}  // namespace
}  // namespace tsummary::tooltest
