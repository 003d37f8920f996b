/*
 * Starts the tool in a child process set up as RunOptions say, feeds it input, gathers its output
 * and reaps it. runTool picks one of three ways (pipes, a raw pseudo-terminal for both directions,
 * or a terminal for input alone), and all of them, like startTool, go through spawn, which does
 * the fork, the child's set-up and the exec. Each runTool path writes the input, reads the output
 * to its end and then calls waitForTool; after startTool the caller makes that last call. The rest
 * prepares and inspects the files a run works on, above all in a ScratchDirectory that removes
 * itself.
 */
#include "tool_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

#include "summary/abilities.h"

namespace tsummary::tooltest {

// Built once, on the first call, and shared from then on. spawn puts these words between those of
// runUnder and the tool's own path.
const std::vector<std::string>& toolLauncher() {
  static const std::vector<std::string> launcher = {TSUMMARY_LAUNCHER};
  return launcher;
}

// GoogleTest uses these names as test name suffixes, so they must differ from each other and hold
// letters and digits only.
const char* nameOf(ToolBuild build) {
  return build == ToolBuild::asBuilt ? "AsBuilt" : "ManyProcessors";
}

void PrintTo(ToolBuild build, std::ostream* out) { *out << nameOf(build); }

std::string whyNotRunnable(ToolBuild build) {
  const bool built = !std::string_view(TSUMMARY_MANY_PROCESSORS_BINARY).empty();
  if (build == ToolBuild::manyProcessors && !built) {
    return "the tool under test is " TSUMMARY_BINARY
           ", built elsewhere: no build of it that sees many processors exists here";
  }
  return {};
}

namespace {

// The binary `build` names.
const char* binaryOf(ToolBuild build) {
  return build == ToolBuild::asBuilt ? TSUMMARY_BINARY : TSUMMARY_MANY_PROCESSORS_BINARY;
}

// The names to chdir to one at a time ("/" first for an absolute path): a
// directory may lie deeper than any path the system takes at once.
std::vector<std::string> stepsTo(const std::string& path) {
  // Empty names are dropped, so doubled and trailing slashes do no harm: "/a//b/" gives "/", "a",
  // "b", and "a/b" gives "a", "b". An empty path gives no steps, which leaves the child in the
  // directory of the tests.
  std::vector<std::string> steps;
  if (!path.empty() && path.front() == '/') steps.emplace_back("/");
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    if (end > at) steps.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return steps;
}

// Pointers to the words, ended by a null pointer, as exec takes them.
std::vector<char*> pointersTo(std::vector<std::string>& words) {
  // The pointers lead into the strings themselves: `words` must outlive them and must not change
  // while they are in use.
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Forks and execs the tool with `inputFd` and `outputFd` as its standard
// input and output.
pid_t spawn(const std::vector<std::string>& arguments,
            const RunOptions& options, int inputFd, int outputFd) {
  // Everything is made before the fork: the child only calls what is safe
  // between fork and exec.
  std::vector<std::string> words = options.runUnder;
  // The order is the tracer, the launcher, the tool, then its arguments. The first word present
  // becomes argv[0], which execve takes as a path without searching PATH.
  words.insert(words.end(), toolLauncher().begin(), toolLauncher().end());
  words.push_back(binaryOf(options.build));
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = pointersTo(words);
  // A name given again replaces the inherited setting: getenv would see
  // only the first of two.
  const std::vector<std::string>& added = options.environment;
  auto replaced = [&added](std::string_view inherited) {
    return std::any_of(added.begin(), added.end(), [inherited](std::string_view setting) {
      // The name keeps its "=", so "HOME=/x" replaces "HOME=/root" but not "HOMEPAGE=y". A setting
      // without "=" gives an empty name here (npos + 1 is 0) and replaces nothing.
      std::string_view name = setting.substr(0, setting.find('=') + 1);
      return !name.empty() && inherited.starts_with(name);
    });
  };
  std::vector<std::string> settings = added;
  for (char** setting = environ; *setting != nullptr; ++setting) {
    if (!replaced(*setting)) settings.emplace_back(*setting);
  }
  std::vector<char*> envp = pointersTo(settings);
  // Copied to the type setgroups takes while allocating is still allowed, before the fork.
  std::vector<gid_t> groups;
  if (options.identity) {
    groups.assign(options.identity->groups.begin(), options.identity->groups.end());
  }
  const std::vector<std::string> steps = stepsTo(options.workingDirectory);
  // Opened before the fork too. The copy dup2 makes as standard error does not inherit
  // close-on-exec, so it survives the exec while this descriptor need not.
  const int errorFd = options.discardErrors ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;

  pid_t child = ::fork();
  // Parent, or a failed fork: `child` is 0 in the child alone, which carries on below and never
  // returns from here.
  if (child != 0) {
    if (errorFd >= 0) ::close(errorFd);
    if (child < 0) throw std::runtime_error("fork failed");
    return child;
  }
  ::dup2(inputFd, STDIN_FILENO);
  ::dup2(outputFd, STDOUT_FILENO);
  if (errorFd >= 0) ::dup2(errorFd, STDERR_FILENO);
  // Drops what the child inherited, the test's own pipe ends among them: a child that kept the
  // write end of its own input pipe would never see that input end.
  for (int fd = 3; fd < 1024; ++fd) ::close(fd);
  // Comes after the dup2 calls, which would open these descriptors again.
  for (int fd : options.closedDescriptors) ::close(fd);
  ::signal(SIGPIPE, SIG_DFL);
  ::signal(SIGXFSZ, options.ignoreFileSizeSignal ? SIG_IGN : SIG_DFL);
  // An ignored signal stays ignored across exec, whereas a handler would be reset. That is also
  // why SIGPIPE is put back to its default above: runTool ignores it in the test process, and the
  // child inherits that.
  for (int signal : options.ignoredSignals) ::signal(signal, SIG_IGN);
  // A signal that dumps core must not leave a core file among the files the
  // tests look at.
  struct rlimit noCore = {0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  // Soft and hard limit are set alike, so an ordinary user's process cannot raise its limit again.
  // Throughout the child, status 126 means that a step of this set-up failed, and 127 at the end
  // that the exec did.
  if (options.fileSizeLimit != 0) {
    struct rlimit limit = {options.fileSizeLimit, options.fileSizeLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
  }
  if (options.addressSpaceLimit != 0) {
    struct rlimit limit = {options.addressSpaceLimit, options.addressSpaceLimit};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
  }
  if (options.dataLimit != 0) {
    struct rlimit limit = {options.dataLimit, options.dataLimit};
    if (::setrlimit(RLIMIT_DATA, &limit) != 0) ::_exit(126);
  }
  if (options.processors != 0) {
    cpu_set_t processors;
    if (::sched_getaffinity(0, sizeof processors, &processors) != 0) ::_exit(126);
    // Keeps the lowest-numbered processors of the inherited mask: with 2, 3 and 5 allowed and two
    // wanted, 2 and 3 stay and 5 is cleared. Wanting more than there are keeps them all.
    for (unsigned cpu = 0, kept = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &processors)) continue;
      if (kept < options.processors) {
        ++kept;
      } else {
        CPU_CLR(cpu, &processors);
      }
    }
    if (::sched_setaffinity(0, sizeof processors, &processors) != 0) ::_exit(126);
  }
  if (options.openFileLimit != 0) {
    struct rlimit limit = {options.openFileLimit, options.openFileLimit};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
  }
  // Done before any change of user, so the working directory may lie below directories that the
  // new user could not search.
  for (const std::string& step : steps) {
    if (::chdir(step.c_str()) != 0) ::_exit(126);
  }
  // Groups first, then the group id, the user id last: once setuid has given up root, the other
  // two calls would be refused.
  if (options.unprivileged && ::geteuid() == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedId) != 0 ||
        ::setuid(kUnprivilegedId) != 0) {
      ::_exit(126);
    }
  }
  if (options.identity) {
    if (::setgroups(groups.size(), groups.data()) != 0 ||
        ::setgid(options.identity->group) != 0 || ::setuid(options.identity->user) != 0) {
      ::_exit(126);
    }
  }
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

// What the tool printed, with a Windows program's CR LF line ends as "\n".
std::string linesOf(const std::string& printed) {
  // Output of other programs is returned untouched, so a stray CR in it still shows in the tests.
  if (!kWindowsProgram) return printed;
  std::string lines;
  for (std::size_t at = 0; at < printed.size(); ++at) {
    // Drops a CR only where LF follows: "a\r\nb" becomes "a\nb", while a lone CR is kept. The
    // check below looks back in `printed`, not in `lines`, where that CR is already gone.
    if (printed[at] == '\r' && at + 1 < printed.size() && printed[at + 1] == '\n') continue;
    if (printed[at] == '\n' && (at == 0 || printed[at - 1] != '\r')) {
      ADD_FAILURE() << "a line ends without CR at byte " << at << " of:\n" << printed;
    }
    lines += printed[at];
  }
  return lines;
}

// Repeats after partial writes and stops quietly at the first failure: a tool may well exit
// without reading all its input, which is no error of the run.
void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads until the other ends are all closed: at a terminal, reading then
// fails with EIO.
std::string readAll(int fd) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal that interrupts the read is not the end of the output.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

ToolRun runAtTerminal(const std::vector<std::string>& arguments, const RunOptions& options) {
  int controller = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (controller < 0 || ::grantpt(controller) != 0 || ::unlockpt(controller) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  int terminal = ::open(::ptsname(controller), O_RDWR | O_NOCTTY | O_CLOEXEC);
  // Raw mode is set before the tool starts, so no byte is translated and the input is not echoed
  // back into the output read from the controller.
  struct termios raw;
  if (terminal < 0 || ::tcgetattr(terminal, &raw) != 0) {
    throw std::runtime_error("cannot open the pseudo-terminal");
  }
  ::cfmakeraw(&raw);
  ::tcsetattr(terminal, TCSANOW, &raw);
  pid_t child = spawn(arguments, options, terminal, terminal);
  ::close(terminal);
  // The test's own descriptor for the terminal is closed by now, so the tool's copies are the last
  // ones and readAll ends once they are closed.
  writeAll(controller, options.input);
  ToolRun run;
  run.output = readAll(controller);
  ::close(controller);
  run.exitStatus = waitForTool(child, &run.peakMemoryKiB);
  return run;
}

// The line typed once the tool has exited: the next reader of the terminal
// gets whatever the tool left of the typed input before it.
constexpr std::string_view kTypedAfterwards = "typed after the run\n";

// Input goes through a terminal and output through a pipe, so the two cannot mix. After the tool
// has exited, a marker line is typed and the terminal read up to it: whatever precedes the marker
// is what the tool left unread.
ToolRun runWithTyping(const std::vector<std::string>& arguments, const RunOptions& options) {
  int controller = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (controller < 0 || ::grantpt(controller) != 0 || ::unlockpt(controller) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  // Kept open to the end, to read what the tool leaves: a terminal that no
  // one holds open drops what was typed into it.
  int terminal = ::open(::ptsname(controller), O_RDWR | O_NOCTTY | O_CLOEXEC);
  struct termios modes;
  if (terminal < 0 || ::tcgetattr(terminal, &modes) != 0) {
    throw std::runtime_error("cannot open the pseudo-terminal");
  }
  if (options.typing == Typing::keys) {
    ::cfmakeraw(&modes);
  } else {
    // No echo, which no one would read: it changes nothing of what the
    // tool reads.
    modes.c_lflag |= ICANON | ISIG;
    modes.c_lflag &= ~ECHO;
    modes.c_iflag |= ICRNL;
    // Either flag would defeat ICRNL: IGNCR drops Enter's carriage return before it can be
    // translated, and INLCR turns a typed line feed into a carriage return.
    modes.c_iflag &= ~(INLCR | IGNCR);
    modes.c_cc[VEOF] = '\x04';
  }
  ::tcsetattr(terminal, TCSANOW, &modes);
  int fromChild[2];
  if (::pipe(fromChild) != 0) throw std::runtime_error("pipe failed");
  pid_t child = spawn(arguments, options, terminal, fromChild[1]);
  ::close(fromChild[1]);
  writeAll(controller, options.input);
  ToolRun run;
  run.output = linesOf(readAll(fromChild[0]));
  ::close(fromChild[0]);
  run.exitStatus = waitForTool(child, &run.peakMemoryKiB);

  writeAll(controller, kTypedAfterwards);
  std::string next;
  char buffer[256];
  // Line mode hands over at most one line per read, so this may take several. If the tool left
  // "abc\n", `next` grows to that plus the marker, and cutting the marker off gives "abc\n" as
  // inputLeft.
  while (!std::string_view(next).ends_with(kTypedAfterwards)) {
    ssize_t n = ::read(terminal, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ADD_FAILURE() << "the terminal ended before the line typed after the run: " << next;
      break;
    }
    next.append(buffer, static_cast<std::size_t>(n));
  }
  if (std::string_view(next).ends_with(kTypedAfterwards)) {
    next.resize(next.size() - kTypedAfterwards.size());
  }
  run.inputLeft = next;
  ::close(terminal);
  ::close(controller);
  return run;
}

}  // namespace

RunOptions inDirectory(const std::string& directory) {
  RunOptions options;
  options.workingDirectory = directory;
  return options;
}

ToolRun runTool(const std::vector<std::string>& arguments,
                const RunOptions& options) {
  // `terminal` takes precedence: with both options set, `typing` has no effect.
  if (options.terminal) return runAtTerminal(arguments, options);
  if (options.typing != Typing::none) return runWithTyping(arguments, options);
  int toChild[2], fromChild[2];
  if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_t child = spawn(arguments, options, toChild[0], fromChild[1]);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  ::signal(SIGPIPE, SIG_IGN);
  // With SIGPIPE ignored, a tool that has closed its input makes this write fail instead of
  // killing the tests. Closing the pipe afterwards is what tells the tool that its input has
  // ended.
  writeAll(toChild[1], options.input);
  ::close(toChild[1]);
  ToolRun run;
  run.output = linesOf(readAll(fromChild[0]));
  ::close(fromChild[0]);
  // Waited for only after the output has been read to its end: a tool blocked on a full pipe would
  // never exit.
  run.exitStatus = waitForTool(child, &run.peakMemoryKiB);
  return run;
}

int startTool(const std::vector<std::string>& arguments,
              const RunOptions& options) {
  // One descriptor serves as input and output, hence O_RDWR. The tool reads an immediate end of
  // input; `input`, `terminal` and `typing` are not looked at here.
  int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  pid_t child = spawn(arguments, options, nothing, nothing);
  ::close(nothing);
  return child;
}

int waitForTool(int pid, long* peakMemoryKiB) {
  int status = 0;
  struct rusage usage = {};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  if (peakMemoryKiB != nullptr) *peakMemoryKiB = usage.ru_maxrss;
  // A tool killed by SIGKILL (9) gives 137, as in a shell.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool reachableUnprivileged(const std::string& path) {
  // Without root, unprivileged runs keep the user of the tests, so there is no other user to check
  // for.
  if (::geteuid() != 0) return true;
  std::filesystem::path at = std::filesystem::absolute(path);
  for (;;) {
    struct stat status;
    // `path` itself is tested as well as its parents: for /tmp/a these are /tmp/a, /tmp and /. One
    // that does not exist counts as unreachable.
    if (::stat(at.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) {
      return false;
    }
    if (at == at.root_path()) return true;
    at = at.parent_path();
  }
}

ScratchDirectory::ScratchDirectory() {
  const char* parent = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the directory would be made directly under the
  // root.
  std::string pattern = parent != nullptr && *parent != '\0' ? parent : "/tmp";
  pattern += "/tsummary-test-XXXXXX";
  // mkdtemp writes the name it chose over the X's in `pattern`, and creates the directory for its
  // owner alone.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed under " + pattern);
  }
  path_ = pattern;
  // Unprivileged runs must be able to reach the files inside.
  ::chmod(path_.c_str(), 0755);
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(path_, ignored)) {
    // Opens up directories a test has locked, since remove_all could not empty them otherwise. The
    // iterator enters a directory only after this body has run for it. Links are passed over
    // because chmod would follow them to a target that may lie outside.
    if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
      ::chmod(entry.path().c_str(), 0755);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDirectory::operator/(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> listDirectory(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // The system lists entries in no particular order; sorting lets a test compare the result with a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tsummary::tooltest
