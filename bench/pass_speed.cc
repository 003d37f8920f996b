// Times the tool's two passes over one file that is already in the page
// cache: the reading pass (the figures) and the write-back (the rewritten
// bytes, sent to /dev/null). A whole run also waits for the disk; this shows
// what the processor costs per byte.
//
// Each timed pass runs in a process of its own, started afresh for it, as
// the tool runs on a file: where the C library puts a buffer depends on
// what the process allocated and freed before (glibc takes a large block
// from the system's own pages until the first is freed, then from its heap,
// at other offsets), and where a buffer starts changes how fast the kernel
// copies into it by a factor of two. A pass repeated inside one long-lived
// process would time buffers the tool never has. The time is taken inside
// the fresh process, from before the file is opened, so the start of the
// process itself is not counted.
//
// usage: tsummary_pass_speed FILE [--benchmark_... options]
// Keep FILE on a memory file system (/dev/shm): the write-back drops the
// input's cached pages elsewhere, and every later round would read the disk.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "summary/input_file.h"
#include "summary/read_pass.h"
#include "summary/summary_pass.h"
#include "summary/write_back.h"

extern char** environ;

namespace {

// The option that makes this program time one pass in this process and
// hand the seconds back, rather than run the benchmarks.
constexpr const char* kOnePass = "--time-one-pass";
// The descriptor the seconds go to.
constexpr int kResultFd = 3;

std::string inputPath;

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

// What one pass took: wall time, and the processor time of all the
// process's threads in user mode and in the kernel (where the copies from
// the page cache are).
struct PassTimes {
  double wall = -1;
  double user = 0;
  double system = 0;
};

// The child's side: one pass ("read", or "write" after an untimed reading
// pass). Returns the exit status.
int timeOnePass(const std::string& pass, const char* file) {
  auto start = std::chrono::steady_clock::now();
  rusage before;
  ::getrusage(RUSAGE_SELF, &before);
  tsummary::InputFile input;
  if (input.open(file)) return 1;
  tsummary::SummaryState summary;
  tsummary::SilentProgress progress;
  tsummary::ReadOutcome read = tsummary::readSummary(input, summary, progress);
  if (read.failure) return 1;
  benchmark::DoNotOptimize(summary);
  if (pass == "write") {
    int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    start = std::chrono::steady_clock::now();
    ::getrusage(RUSAGE_SELF, &before);
    if (tsummary::writeBack(
            input, read.fingerprint, [](const auto& write) { write("#\r\n"); }, sink)) {
      return 1;
    }
    ::close(sink);
  } else if (pass != "read") {
    return 2;
  }
  const double wall = secondsSince(start);
  rusage after;
  ::getrusage(RUSAGE_SELF, &after);
  char text[96];
  const int length = std::snprintf(text, sizeof text, "%.9f %.6f %.6f", wall,
                                   seconds(after.ru_utime) - seconds(before.ru_utime),
                                   seconds(after.ru_stime) - seconds(before.ru_stime));
  return ::write(kResultFd, text, static_cast<std::size_t>(length)) == length ? 0 : 1;
}

// The parent's side: runs one pass in a fresh process of this program and
// returns its times; a negative wall time if it failed.
PassTimes passInFreshProcess(const std::string& pass) {
  int result[2];
  if (::pipe2(result, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, result[1], kResultFd);
  std::vector<std::string> words = {"/proc/self/exe", kOnePass, pass, inputPath};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child;
  const int spawned = ::posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(),
                                    environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(result[1]);
  char text[96] = {};
  std::size_t got = 0;
  for (ssize_t n; spawned == 0 && got + 1 < sizeof text &&
                  (n = ::read(result[0], text + got, sizeof text - 1 - got)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(result[0]);
  if (spawned != 0) return {};
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  PassTimes times;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(text, "%lf %lf %lf", &times.wall, &times.user, &times.system) != 3) {
    return {};
  }
  return times;
}

void timePasses(benchmark::State& state, const std::string& pass) {
  tsummary::InputFile input;
  if (input.open(inputPath)) {
    state.SkipWithError("cannot open the input");
    return;
  }
  double user = 0;
  double system = 0;
  for (auto _ : state) {
    const PassTimes times = passInFreshProcess(pass);
    if (times.wall < 0) {
      state.SkipWithError("the pass failed");
      break;
    }
    state.SetIterationTime(times.wall);
    user += times.user;
    system += times.system;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.status().size));
  // Per pass, in seconds: the CPU column is this process's, which only waits.
  state.counters["user_s"] = benchmark::Counter(user, benchmark::Counter::kAvgIterations);
  state.counters["sys_s"] = benchmark::Counter(system, benchmark::Counter::kAvgIterations);
}

void readingPass(benchmark::State& state) { timePasses(state, "read"); }
void writeBack(benchmark::State& state) { timePasses(state, "write"); }

BENCHMARK(readingPass)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(writeBack)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], kOnePass) == 0) {
    return timeOnePass(argv[2], argv[3]);
  }
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: tsummary_pass_speed FILE [--benchmark_...]\n");
    return 2;
  }
  inputPath = argv[1];
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
