// The POSIX side of usableProcessors: the affinity mask where the system
// has one, the processors online elsewhere, and on Linux the CPU quota of
// the process's cgroup, which a container commonly sets below the
// processors it lets the process see.

#include "summary/usable_processors.h"

#include "summary/posix/usable_processors.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

namespace tsummary {
namespace posix {
namespace {

std::optional<std::uint64_t> numberAt(std::string_view& text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) text.remove_prefix(1);
  std::uint64_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return number;
}

std::optional<unsigned> processorsOf(std::uint64_t quota, std::uint64_t period) {
  if (period == 0 || quota == 0) return std::nullopt;
  const std::uint64_t processors = quota / period + (quota % period != 0);
  return static_cast<unsigned>(std::min<std::uint64_t>(processors, 1u << 16));
}

// A small file of the kernel's, whole; empty when it cannot be read.
std::string contentsOf(const std::string& path) {
  std::string contents;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return contents;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0 || contents.size() > (64u << 10)) break;
    contents.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return contents;
}

// The tightest quota of the cgroup at `path` under `root` and of the
// cgroups above it, which hold it too.
template <typename QuotaAt>
std::optional<unsigned> tightestQuota(const std::string& root, std::string_view path,
                                      QuotaAt&& quotaAt) {
  std::optional<unsigned> tightest;
  for (;;) {
    if (std::optional<unsigned> quota = quotaAt(root + std::string(path))) {
      tightest = std::min(tightest.value_or(*quota), *quota);
    }
    if (path.empty() || path == "/") return tightest;
    path = path.substr(0, path.rfind('/'));
  }
}

std::optional<unsigned> quotaProcessors() {
  const std::string self = contentsOf("/proc/self/cgroup");
  if (self.empty()) return std::nullopt;
  if (std::optional<std::string_view> path = cgroupPath(self, "")) {
    return tightestQuota("/sys/fs/cgroup", *path, [](const std::string& at) {
      return processorsOfCpuMax(contentsOf(at + "/cpu.max"));
    });
  }
  if (std::optional<std::string_view> path = cgroupPath(self, "cpu")) {
    for (const char* root : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"}) {
      std::optional<unsigned> quota =
          tightestQuota(root, *path, [](const std::string& at) {
            return processorsOfCfsQuota(contentsOf(at + "/cpu.cfs_quota_us"),
                                        contentsOf(at + "/cpu.cfs_period_us"));
          });
      if (quota) return quota;
    }
  }
  return std::nullopt;
}

unsigned schedulableProcessors() {
#ifdef TSUMMARY_HAVE_SCHED_GETAFFINITY
  cpu_set_t set;
  CPU_ZERO(&set);
  // A system that keeps a mask but will not show it gets no more than one.
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
#else
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
#endif
}

}  // namespace

std::optional<unsigned> processorsOfCpuMax(std::string_view cpuMax) {
  if (cpuMax.starts_with("max")) return std::nullopt;
  std::optional<std::uint64_t> quota = numberAt(cpuMax);
  std::optional<std::uint64_t> period = numberAt(cpuMax);
  if (!quota || !period) return std::nullopt;
  return processorsOf(*quota, *period);
}

std::optional<unsigned> processorsOfCfsQuota(std::string_view quota, std::string_view period) {
  // -1, no quota, does not read as a number.
  std::optional<std::uint64_t> microseconds = numberAt(quota);
  std::optional<std::uint64_t> every = numberAt(period);
  if (!microseconds || !every) return std::nullopt;
  return processorsOf(*microseconds, *every);
}

std::optional<std::string_view> cgroupPath(std::string_view selfCgroup,
                                           std::string_view controller) {
  // Each line: hierarchy-ID:controller-list:path
  while (!selfCgroup.empty()) {
    const std::size_t end = std::min(selfCgroup.find('\n'), selfCgroup.size());
    std::string_view line = selfCgroup.substr(0, end);
    selfCgroup.remove_prefix(std::min(end + 1, selfCgroup.size()));
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, first);
    std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    if (controller.empty()) {
      if (id == "0" && controllers.empty()) return path;
      continue;
    }
    while (!controllers.empty()) {
      const std::size_t comma = std::min(controllers.find(','), controllers.size());
      if (controllers.substr(0, comma) == controller) return path;
      controllers.remove_prefix(std::min(comma + 1, controllers.size()));
    }
  }
  return std::nullopt;
}

}  // namespace posix

unsigned usableProcessors() {
  static const unsigned usable = [] {
    const unsigned schedulable = posix::schedulableProcessors();
    // One processor is one, whatever the quota: no need to ask.
    if (schedulable <= 1) return 1u;
    const std::optional<unsigned> quota = posix::quotaProcessors();
    return std::max(1u, std::min(schedulable, quota.value_or(schedulable)));
  }();
  return usable;
}

}  // namespace tsummary
