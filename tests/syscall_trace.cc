#include "syscall_trace.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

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
  static const std::regex line(R"(^(?:\d+ +)?(\w+)\((.*)\) += (.*)$)");
  std::ifstream in(traceFile);
  std::vector<TracedCall> calls;
  std::map<std::string, int> seen;
  for (std::string text; std::getline(in, text);) {
    std::smatch match;
    if (!std::regex_match(text, match, line)) continue;
    TracedCall call{match[1], match[2], match[3]};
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
                                       const std::string& failure) {
  // LeakSanitizer cannot work in a traced process and fails it at exit: a
  // sanitized build's leak check is left to the runs that are not traced.
  std::vector<std::string> words{strace, "-f", "-qq", "-o", traceFile,
                                 "-E", "ASAN_OPTIONS=detect_leaks=0"};
  if (!failure.empty()) words.insert(words.end(), {"-e", "inject=" + failure});
  return words;
}

}  // namespace tsummary::tooltest
