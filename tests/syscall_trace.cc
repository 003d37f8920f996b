#include "syscall_trace.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace tsummary::tooltest {

int TracedCall::firstArgument() const {
  std::size_t end = arguments.find_first_of(",)");
  std::string first = arguments.substr(0, end);
  if (first.empty() || first.find_first_not_of("0123456789") != std::string::npos) {
    return -1;
  }
  return std::stoi(first);
}

long TracedCall::returned() const {
  if (result.empty() || result.find_first_not_of("0123456789") < result.find(' ')) {
    return -1;
  }
  return std::stol(result);
}

std::string TracedCall::text() const {
  constexpr std::size_t kLongest = 100;
  std::string shown = arguments.size() > kLongest
                          ? arguments.substr(0, kLongest) + "..."
                          : arguments;
  return name + "(" + shown + ") = " + result;
}

std::string findStrace() {
  const char* path = std::getenv("PATH");
  std::istringstream directories(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string directory; std::getline(directories, directory, ':');) {
    std::string candidate = (directory.empty() ? "." : directory) + "/strace";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::vector<TracedCall> readTrace(const std::string& traceFile) {
  // "1234 name(arguments) = result": the process id comes with -f. The
  // greedy match takes the last ") = ", since a string argument may hold
  // one but a result never does.
  static const std::regex line(R"(^(?:(\d+) +)?(\w+)\((.*)\) += (.*)$)");
  static const std::regex stop(R"(^(?:(\d+) +)?--- stopped by SIGSTOP ---$)");
  std::ifstream in(traceFile);
  std::vector<TracedCall> calls;
  std::map<std::string, int> seen;
  for (std::string text; std::getline(in, text);) {
    std::smatch match;
    if (std::regex_match(text, match, stop)) {
      const int process = match[1].matched ? std::stoi(match[1]) : 0;
      auto last = std::find_if(calls.rbegin(), calls.rend(), [process](const TracedCall& call) {
        return call.process == process;
      });
      if (last != calls.rend()) last->stoppedAfter = true;
      continue;
    }
    if (!std::regex_match(text, match, line)) continue;
    TracedCall call{match[2], match[3], match[4]};
    call.process = match[1].matched ? std::stoi(match[1]) : 0;
    call.occurrence = ++seen[call.name];
    constexpr std::string_view kInjected = " (INJECTED)";
    call.injected = call.result.ends_with(kInjected);
    if (call.injected) call.result.resize(call.result.size() - kInjected.size());
    calls.push_back(std::move(call));
  }
  return calls;
}

std::vector<std::string> straceCommand(const std::string& strace,
                                       const std::string& traceFile,
                                       const std::string& tampering) {
  // LeakSanitizer cannot work in a traced process and fails it at exit: a
  // sanitized build's leak check is left to the runs that are not traced.
  std::vector<std::string> words{strace, "-f", "-qq", "-o", traceFile,
                                 "-E", "ASAN_OPTIONS=detect_leaks=0"};
  if (!tampering.empty()) words.insert(words.end(), {"-e", "inject=" + tampering});
  return words;
}

std::vector<TracedCall> tracedRun(const std::string& strace, const std::string& traceFile,
                                  const std::vector<std::string>& arguments, RunOptions options,
                                  ToolRun* run) {
  std::remove(traceFile.c_str());
  options.runUnder = straceCommand(strace, traceFile);
  ToolRun traced = runTool(arguments, options);
  if (run != nullptr) *run = traced;
  std::vector<TracedCall> calls = readTrace(traceFile);
  std::remove(traceFile.c_str());
  return calls;
}

std::string signalAt(const TracedCall& call, int signal) {
  return call.name + ":signal=" + std::to_string(signal) +
         ":when=" + std::to_string(call.occurrence);
}

std::string stopAfter(const TracedCall& call) {
  // Any signal but SIGKILL comes once the call has returned: strace queues
  // it on the way in, and the call is made.
  return signalAt(call, SIGSTOP);
}

const TracedCall* callBefore(const std::vector<TracedCall>& calls,
                             const std::function<bool(const TracedCall&)>& matches) {
  auto found = std::find_if(calls.begin(), calls.end(), matches);
  if (found == calls.end()) return nullptr;
  const int process = found->process;
  while (found != calls.begin()) {
    --found;
    if (found->process == process) return &*found;
  }
  return nullptr;
}

const TracedCall* callAfter(const std::vector<TracedCall>& calls,
                            const std::function<bool(const TracedCall&)>& matches) {
  auto found = std::find_if(calls.begin(), calls.end(), matches);
  if (found == calls.end()) return nullptr;
  const int process = found->process;
  for (++found; found != calls.end(); ++found) {
    if (found->process == process) return &*found;
  }
  return nullptr;
}

HeldRun::HeldRun(const std::string& strace, const std::string& traceFile,
                 const std::string& stop, const std::vector<std::string>& arguments,
                 RunOptions options)
    : traceFile_(traceFile) {
  std::remove(traceFile.c_str());
  if (::pipe2(ended_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  options.runUnder = straceCommand(strace, traceFile, stop);
  tool_ = std::thread([this, arguments, options] {
    run_ = runTool(arguments, options);
    ::close(ended_[1]);
    ended_[1] = -1;
  });
}

HeldRun::~HeldRun() {
  if (!finished_) finish();
  if (ended_[0] >= 0) ::close(ended_[0]);
}

namespace {

// The process of the thread `thread`: strace's line names the thread that
// stopped, which need not be the tool's first where it reads on several.
int processOf(int thread) {
  std::ifstream status("/proc/" + std::to_string(thread) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Tgid:")) return std::stoi(line.substr(5));
  }
  return thread;
}

// Whether any thread of the process `process` is anything but stopped for
// its tracer; true once it is gone.
bool anyThreadGoesOn(int process) {
  const std::string tasks = "/proc/" + std::to_string(process) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the name, which is in parentheses.
    const std::size_t end = line.rfind(')');
    if (end == std::string::npos || end + 2 >= line.size()) return true;
    if (line[end + 2] != 't') return true;
  }
  return static_cast<bool>(error);
}

}  // namespace

bool HeldRun::held() {
  if (pid_ != 0) return true;
  // strace writes its line on the stop once the tool is stopped: the trace
  // is read as it grows, woken by each change to it, until that line comes
  // or the run ends.
  const int changes = ::inotify_init1(IN_CLOEXEC);
  if (changes < 0) throw std::runtime_error("inotify_init1 failed");
  const std::string directory = std::filesystem::path(traceFile_).parent_path();
  if (::inotify_add_watch(changes, directory.c_str(), IN_MODIFY | IN_CREATE) < 0) {
    ::close(changes);
    throw std::runtime_error("cannot watch " + directory);
  }
  static const std::regex stopLine(R"((?:^|\n)(?:(\d+) +)?--- stopped by SIGSTOP ---\n)");
  bool ended = false;
  for (;;) {
    std::ifstream in(traceFile_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(traced_.size()));
    traced_.append(std::istreambuf_iterator<char>(in), {});
    std::smatch match;
    if (std::regex_search(traced_, match, stopLine)) {
      pid_ = match[1].matched ? processOf(std::stoi(match[1])) : 0;
      break;
    }
    if (ended) break;
    struct pollfd events[2] = {{changes, POLLIN, 0}, {ended_[0], POLLIN, 0}};
    if (::poll(events, 2, kHangGuardMilliseconds) == 0) {
      ADD_FAILURE() << "the tool neither came to the call nor ended: given up on it";
      break;
    }
    if ((events[0].revents & POLLIN) != 0) {
      char buffer[4096];
      if (::read(changes, buffer, sizeof buffer) < 0) {
      }
    }
    ended = ended || events[1].revents != 0;
  }
  ::close(changes);
  return pid_ != 0;
}

void HeldRun::resume() {
  if (pid_ == 0) return;
  // A SIGCONT that comes while strace is still taking the stop in, on
  // another of the tool's threads, can leave the tool stopped: it is sent
  // again until some thread of the tool is seen on its way (anything but
  // stopped for its tracer) or the run ends. Sending it again, to a tool
  // that went on, does nothing.
  for (int tries = 0; tries * 20 < kHangGuardMilliseconds; ++tries) {
    ::kill(pid_, SIGCONT);
    struct pollfd event = {ended_[0], POLLIN, 0};
    if (::poll(&event, 1, 20) != 0 || anyThreadGoesOn(pid_)) return;
  }
  ADD_FAILURE() << "the held tool could not be let go on";
}

bool HeldRun::finishesByItself(const std::function<void()>& release) {
  resume();
  struct pollfd event = {ended_[0], POLLIN, 0};
  const bool byItself = ::poll(&event, 1, kHangGuardMilliseconds) != 0;
  if (!byItself) release();
  finish();
  return byItself;
}

const ToolRun& HeldRun::finish() {
  if (finished_) return run_;
  // A stop the test never waited for is still let go.
  if (pid_ == 0) held();
  resume();
  tool_.join();
  finished_ = true;
  calls_ = readTrace(traceFile_);
  return run_;
}

const TracedCall* HeldRun::heldAfter() const {
  auto found = std::find_if(calls_.begin(), calls_.end(),
                            [](const TracedCall& call) { return call.stoppedAfter; });
  return found == calls_.end() ? nullptr : &*found;
}

}  // namespace tsummary::tooltest
