#ifndef TSUMMARY_SUMMARY_POSIX_USABLE_PROCESSORS_H_
#define TSUMMARY_SUMMARY_POSIX_USABLE_PROCESSORS_H_

#include <optional>
#include <string_view>

namespace tsummary::posix {

/// The processors a CPU quota allows, rounded up, from the contents of a
/// cgroup v2 cpu.max file ("QUOTA PERIOD", or "max PERIOD" for none);
/// nothing when it sets no quota or cannot be read.
std::optional<unsigned> processorsOfCpuMax(std::string_view cpuMax);

/// The same from cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us (a
/// quota of -1 sets none).
std::optional<unsigned> processorsOfCfsQuota(std::string_view quota, std::string_view period);

/// The cgroup the process belongs to, from the contents of
/// /proc/self/cgroup: for cgroup v2 (`controller` empty) the path of its
/// "0::" line, for v1 the path of the line whose controllers include
/// `controller`. Nothing when there is no such line.
std::optional<std::string_view> cgroupPath(std::string_view selfCgroup,
                                           std::string_view controller);

}  // namespace tsummary::posix

#endif  // TSUMMARY_SUMMARY_POSIX_USABLE_PROCESSORS_H_
