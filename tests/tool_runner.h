#ifndef TSUMMARY_TESTS_TOOL_RUNNER_H_
#define TSUMMARY_TESTS_TOOL_RUNNER_H_

// Runs the tsummary binary under test as a separate process, the way a user
// or a script would, and helpers for the files it works on. The binary may
// be one built for another machine, started through a launcher (an
// emulator): see cmake/tool_under_test.cmake.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tsummary::tooltest {

struct ToolRun {
  // Everything written to standard output. A Windows program ends its lines
  // with CR LF, as it must (a line end without its CR fails the test):
  // here they are "\n", as the tests write them.
  std::string output;
  int exitStatus = -1;  // as the shell sees it: 0 to 255
  long peakMemoryKiB = 0;  // the most memory the process held at once
  // With RunOptions::typing: what the next reader of the terminal gets of
  // the typed input once the tool has exited, as a shell would.
  std::string inputLeft;
};

/// How a terminal hands typed input to the program reading it.
enum class Typing {
  none,  // standard input is not a terminal
  // As a shell leaves a terminal for the programs it starts (canonical
  // mode): a line at a time, once it is ended; Enter's carriage return
  // as a line feed; Ctrl-D (0x04) ends a line without a line end.
  lines,
  // Raw: each byte as it is typed, unchanged, Enter a carriage return.
  keys,
};

/// Which build of the tool a run starts.
enum class ToolBuild {
  // The tool under test.
  asBuilt,
  // The same tool built here to see 128 usable processors, whatever the
  // machine has: for what must not grow with their number.
  manyProcessors,
};

/// The build's name, for test names and messages.
const char* nameOf(ToolBuild build);
/// How GoogleTest prints a build: by its name.
void PrintTo(ToolBuild build, std::ostream* out);

/// Why `build` cannot be run here; empty when it can.
std::string whyNotRunnable(ToolBuild build);

/// Instantiates the parameterised tests of `suite`, whose parameter is a
/// ToolBuild, for every build, each test named after its build.
#define INSTANTIATE_FOR_EVERY_TOOL_BUILD(suite)                                           \
  INSTANTIATE_TEST_SUITE_P(                                                               \
      Builds, suite,                                                                      \
      ::testing::Values(::tsummary::tooltest::ToolBuild::asBuilt,                         \
                        ::tsummary::tooltest::ToolBuild::manyProcessors),                 \
      [](const ::testing::TestParamInfo<::tsummary::tooltest::ToolBuild>& info) {         \
        return std::string(::tsummary::tooltest::nameOf(info.param));                     \
      })

/// A user to run the tool as: their user and group ids and supplementary
/// groups, as setuid, setgid and setgroups give them.
struct Identity {
  unsigned user = 0;
  unsigned group = 0;
  std::vector<unsigned> groups;
};

struct RunOptions {
  ToolBuild build = ToolBuild::asBuilt;
  std::string workingDirectory = ".";
  std::string input;  // standard input
  // Standard input and output are a terminal rather than pipes: a
  // pseudo-terminal in raw mode, which passes what is typed and what is
  // written unchanged. The output is then as the terminal got it.
  bool terminal = false;
  // Standard input alone is a terminal, which hands `input` over as
  // `typing` says; standard output is a pipe.
  Typing typing = Typing::none;
  // Runs the tool as an ordinary user even when the tests run as root, so
  // that permission bits are honoured.
  bool unprivileged = false;
  // Runs the tool as this user instead, when the tests run as root: for
  // one user's run on another's file. Without root the run fails (126).
  std::optional<Identity> identity;
  // A file size limit (RLIMIT_FSIZE) in bytes for the tool; 0 for none.
  unsigned long fileSizeLimit = 0;
  // An address-space limit (RLIMIT_AS) in bytes for the tool; 0 for none.
  unsigned long addressSpaceLimit = 0;
  // A data limit (RLIMIT_DATA: the heap and the private writable mappings,
  // libraries' data included) in bytes for the tool; 0 for none.
  unsigned long dataLimit = 0;
  // The tool may run only on the first this many of the processors the
  // tests may run on (their affinity mask), as under taskset; 0 for all.
  unsigned processors = 0;
  // A limit on open files (RLIMIT_NOFILE) for the tool; 0 for none.
  unsigned long openFileLimit = 0;
  // Standard error goes nowhere rather than to the test's own: for runs
  // where the system's loader may refuse, at length, to start the tool.
  bool discardErrors = false;
  // Starts the tool with SIGXFSZ ignored rather than fatal.
  bool ignoreFileSizeSignal = false;
  // Signals the tool starts with ignored, as nohup leaves SIGHUP.
  std::vector<int> ignoredSignals;
  // Standard descriptors (0, 1, 2) the tool starts with closed, as a
  // careless caller or a daemon may leave them; its output is then lost
  // if 1 is among them.
  std::vector<int> closedDescriptors;
  // Runs the tool under another program, a tracer say: its path first, then
  // its arguments; the launcher, if any, and the tool's path and arguments
  // follow them.
  std::vector<std::string> runUnder;
  // NAME=VALUE settings added to the environment of the tool (and of the
  // program it runs under) alone.
  std::vector<std::string> environment;
};

/// The program, with its arguments, that every run starts the tool through;
/// empty when the tool runs by itself.
const std::vector<std::string>& toolLauncher();

/// Skips the running test, giving `reason`, when the tool is started through
/// a launcher: for what a launcher cannot give, such as the tool's own
/// memory or system calls, which are the launcher's.
#define SKIP_IF_LAUNCHED(reason)                                           \
  if (!::tsummary::tooltest::toolLauncher().empty())                       \
  GTEST_SKIP() << "the tool runs through "                                 \
               << ::tsummary::tooltest::toolLauncher().front() << ": "     \
               << (reason)

/// Options for a run in `directory`, all else as by default.
RunOptions inDirectory(const std::string& directory);

ToolRun runTool(const std::vector<std::string>& arguments,
                const RunOptions& options = {});

/// Starts the tool without waiting for it, standard output discarded;
/// returns its process id.
int startTool(const std::vector<std::string>& arguments,
              const RunOptions& options = {});

/// Waits for a started tool; returns its exit status as the shell sees it
/// (128 + the signal for a killed process). With `peakMemoryKiB`, also the
/// most memory the process held at once (its peak resident set).
int waitForTool(int pid, long* peakMemoryKiB = nullptr);

/// The user and group that unprivileged runs use.
inline constexpr unsigned kUnprivilegedId = 65534;

/// Whether an unprivileged run could reach `path`: when the tests run as
/// root, unprivileged runs are another user, who needs every directory
/// above it to be searchable by others (not so under a private TMPDIR).
bool reachableUnprivileged(const std::string& path);

/// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
/// at the end of the test.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

void writeFile(const std::string& path, std::string_view bytes);
std::string readFile(const std::string& path);
/// The names in `directory`, sorted, without "." and "..".
std::vector<std::string> listDirectory(const std::string& directory);

}  // namespace tsummary::tooltest

#endif  // TSUMMARY_TESTS_TOOL_RUNNER_H_
