/*
 * Checks the parsing of CPU quotas and cgroup lists on fixed text, then the final processor count
 * on the running machine. The parsers take file contents as arguments, so both cgroup versions are
 * covered whatever the host uses.
 */
#include "summary/posix/usable_processors.h"

#include <gtest/gtest.h>
#include <sched.h>

#include "summary/usable_processors.h"

namespace tsummary::posix {
namespace {

TEST(UsableProcessorsTest, AQuotaAllowsItsProcessorsRoundedUp) {
  struct Case {
    std::string_view cpuMax;
    std::optional<unsigned> processors;
  } cases[] = {
      {"max 100000\n", std::nullopt},
      {"200000 100000\n", 2u},
      {"150000 100000\n", 2u},
      {"50000 100000\n", 1u},
      {"100001 100000", 2u},
      {"", std::nullopt},
      {"0 100000\n", std::nullopt},
      {"100000 0\n", std::nullopt},
      {"garbage", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(processorsOfCpuMax(c.cpuMax), c.processors) << c.cpuMax;
  }
  EXPECT_EQ(processorsOfCfsQuota("-1\n", "100000\n"), std::nullopt);
  // 250000 / 100000 is 2 with a remainder, which adds one more: 3.
  EXPECT_EQ(processorsOfCfsQuota("250000\n", "100000\n"), 3u);
  EXPECT_EQ(processorsOfCfsQuota("", ""), std::nullopt);
}

TEST(UsableProcessorsTest, TheProcessFindsItsOwnCgroup) {
  const std::string_view v2 = "0::/user.slice/session-1.scope\n";
  EXPECT_EQ(cgroupPath(v2, ""), "/user.slice/session-1.scope");
  // The v2 line has an empty controller list, so no named controller matches it.
  EXPECT_EQ(cgroupPath(v2, "cpu"), std::nullopt);
  const std::string_view v1 =
      "12:memory:/a\n4:cpu,cpuacct:/docker/abc\n3:cpuset:/x\n1:name=systemd:/b\n";
  EXPECT_EQ(cgroupPath(v1, "cpu"), "/docker/abc");
  EXPECT_EQ(cgroupPath(v1, "cpuacct"), "/docker/abc");
  // An empty controller asks for the line with ID 0 and no controllers, which this text lacks.
  EXPECT_EQ(cgroupPath(v1, ""), std::nullopt);
  EXPECT_EQ(cgroupPath("", "cpu"), std::nullopt);
}

TEST(UsableProcessorsTest, AtLeastOneAndNoMoreThanTheAffinityAllows) {
  const unsigned usable = usableProcessors();
  EXPECT_GE(usable, 1u);
#ifdef TSUMMARY_HAVE_SCHED_GETAFFINITY
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    // Only an upper bound, as a cgroup quota may lower the count further.
    EXPECT_LE(usable, static_cast<unsigned>(CPU_COUNT(&set)));
  }
#endif
}

}  // namespace
}  // namespace tsummary::posix
