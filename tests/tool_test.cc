// End-to-end tests of the tsummary binary: what it prints, its exit status
// and the bytes of the files it leaves, in a scratch directory.

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "summary/abilities.h"
#include "summary/posix/test_access_list.h"
#include "syscall_trace.h"
#include "tool_runner.h"

namespace tsummary::tooltest {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using Names = std::vector<std::string>;

// Expected files are written with "\n" for readability; the tool ends every
// line it writes with CR LF.
std::string crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

const std::string kWorkedExample =
    "#Run 7\n#ReactantName A\n#ReactantName B\n0 0 20 8\n0.5 1 12 4\n1.5 2 9 7\n";
const std::string kWorkedExampleRewritten = crlf(
    "#TotalTime 1.5\n"
    "#MinimumTimeDifference 0.5\n"
    "#MaximumTimeDifference 1\n"
    "#MaximumValueOf  A 12\n"
    "#MaximumValueOf  B 7\n"
    "#MaximumOfAllReactants 12\n"
    "#Run 7\n#ReactantName A\n#ReactantName B\n0 0 20 8\n0.5 1 12 4\n1.5 2 9 7\n");
const std::string kWorkedExampleConsole =
    "Read a comment\nRead a comment\nRead a comment\nReading data \n"
    "Read 0 0 20 8\nDone reading data; writing back\n";

class ToolTest : public ::testing::Test {
 protected:
  ToolRun run(const Names& arguments, std::string input = {}) {
    RunOptions options = inDirectory(dir_.path());
    options.input = std::move(input);
    return runTool(arguments, options);
  }
  // As root, an unprivileged run is another user, who must be able to reach
  // the scratch directory.
  bool canRunUnprivileged() const { return reachableUnprivileged(dir_.path()); }
  ToolRun runUnprivileged(const Names& arguments) {
    RunOptions options = inDirectory(dir_.path());
    options.unprivileged = true;
    return runTool(arguments, options);
  }
  std::string path(std::string_view name) const { return dir_ / name; }
  void write(std::string_view name, std::string_view bytes) const {
    writeFile(path(name), bytes);
  }
  std::string read(std::string_view name) const { return readFile(path(name)); }

  ScratchDirectory dir_;
};

TEST_F(ToolTest, RewritesTheWorkedExample) {
  write("run.txt", kWorkedExample);
  ToolRun result = run({"run.txt"});
  EXPECT_EQ(result.output, kWorkedExampleConsole + "Processing run.txt\n");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(read("run.txt"), kWorkedExampleRewritten);
  EXPECT_EQ(listDirectory(dir_.path()), Names{"run.txt"});
}

TEST_F(ToolTest, GivesAnEmptyFileTheStartValues) {
  write("empty.txt", "");
  ToolRun result = run({"empty.txt"});
  EXPECT_EQ(result.output,
            "Reading data \nDone reading data; writing back\nProcessing empty.txt\n");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(read("empty.txt"), crlf("#TotalTime -1e+09\n"
                                    "#MinimumTimeDifference 1e+09\n"
                                    "#MaximumTimeDifference 0\n"
                                    "#MaximumOfAllReactants 0\n"));
}

// The common shape of most cases below: reactant A, figures, then the lines.
std::string rewritten(std::string_view figures, std::string_view lines) {
  return crlf(figures) + crlf(lines);
}

TEST_F(ToolTest, ReadsEveryKindOfLineAsDocumented) {
  const std::string kAFrom0To1 =
      "#TotalTime 1\n#MinimumTimeDifference 1\n#MaximumTimeDifference 1\n"
      "#MaximumValueOf  A 5\n#MaximumOfAllReactants 5\n";
  const std::string kALines = "#ReactantName A\n0 x 1\n1 x 5\n";
  struct Case {
    const char* what;
    std::string input, expected;
  } cases[] = {
      {"CR LF line ends", "#ReactantName A\r\n0 x 1\r\n1 x 5\r\n",
       rewritten(kAFrom0To1, kALines)},
      {"bare LF line ends", kALines, rewritten(kAFrom0To1, kALines)},
      {"stray carriage returns vanish", "#React\rantName A\n0 x 1\n1 x\r 5\r\r\n",
       rewritten(kAFrom0To1, kALines)},
      {"no line end after the last line", "#ReactantName A\n0 x 1\n1 x 5",
       rewritten(kAFrom0To1, kALines)},
      {"Ctrl-Z as the last byte", kALines + "\x1a", rewritten(kAFrom0To1, kALines)},
      {"Ctrl-Z after a carriage return", "#ReactantName A\n0 x 1\n1 x 5\r\x1a",
       rewritten(kAFrom0To1, kALines)},
      {"Ctrl-Z inside the file", "#ReactantName A\n0 x 1\n1 x 5\x1a\n",
       rewritten(kAFrom0To1, "#ReactantName A\n0 x 1\n1 x 5\x1a\n")},
      {"NUL bytes", "#ReactantName \0A\n0 x 1\n1 x 5\0 \0 7\n"s,
       rewritten("#TotalTime 1\n#MinimumTimeDifference 1\n"
                 "#MaximumTimeDifference 1\n#MaximumValueOf  \0A 5\n"
                 "#MaximumOfAllReactants 5\n"s,
                 "#ReactantName \0A\n0 x 1\n1 x 5\0 \0 7\n"s)},
      {"trailing blank rows", kALines + "\n   \n",
       rewritten(kAFrom0To1, kALines + "\n   \n")},
      {"rows without values still count their time",
       "#ReactantName A\n0 x 1\n1\n3 x\n4 x 2\n",
       rewritten("#TotalTime 4\n#MinimumTimeDifference 1\n"
                 "#MaximumTimeDifference 2\n#MaximumValueOf  A 2\n"
                 "#MaximumOfAllReactants 2\n",
                 "#ReactantName A\n0 x 1\n1\n3 x\n4 x 2\n")},
      {"no declarations: values ignored", "0 x 1\n1 x 5 6\n",
       rewritten("#TotalTime 1\n#MinimumTimeDifference 1\n"
                 "#MaximumTimeDifference 1\n#MaximumOfAllReactants 0\n",
                 "0 x 1\n1 x 5 6\n")},
      {"declaration without a space", "#ReactantName\n0 x 1\n1 x 5\n",
       rewritten("#TotalTime 1\n#MinimumTimeDifference 1\n"
                 "#MaximumTimeDifference 1\n#MaximumValueOf  5\n"
                 "#MaximumOfAllReactants 5\n",
                 "#ReactantName\n0 x 1\n1 x 5\n")},
      {"a row starting with a space has time 0",
       "#ReactantName A\n10 x 1\n 7 8\n5 x 2   \n",
       rewritten("#TotalTime 5\n#MinimumTimeDifference -10\n"
                 "#MaximumTimeDifference 5\n#MaximumValueOf  A 8\n"
                 "#MaximumOfAllReactants 8\n",
                 "#ReactantName A\n10 x 1\n 7 8\n5 x 2   \n")},
      {"words and hexadecimal are not numbers", "1 x 1\nINF x 1\n0x10 x 1\n",
       rewritten("#TotalTime 0\n#MinimumTimeDifference -1\n"
                 "#MaximumTimeDifference 0\n#MaximumOfAllReactants 0\n",
                 "1 x 1\nINF x 1\n0x10 x 1\n")},
      {"a lone minus sign is negative zero", "#ReactantName A\n0 x 1\n- x 1\n",
       rewritten("#TotalTime -0\n#MinimumTimeDifference -0\n"
                 "#MaximumTimeDifference 0\n#MaximumValueOf  A 1\n"
                 "#MaximumOfAllReactants 1\n",
                 "#ReactantName A\n0 x 1\n- x 1\n")},
      {"an underflowing time is 0", "0 x 1\n1e-400 x 1\n",
       rewritten("#TotalTime 0\n#MinimumTimeDifference 0\n"
                 "#MaximumTimeDifference 0\n#MaximumOfAllReactants 0\n",
                 "0 x 1\n1e-400 x 1\n")},
      {"times that go back", "10 x\n0 x\n5 x\n3 x\n",
       rewritten("#TotalTime 3\n#MinimumTimeDifference -10\n"
                 "#MaximumTimeDifference 5\n#MaximumOfAllReactants 0\n",
                 "10 x\n0 x\n5 x\n3 x\n")},
      {"only comments", "#a\n#b",
       rewritten("#TotalTime -1e+09\n#MinimumTimeDifference 1e+09\n"
                 "#MaximumTimeDifference 0\n#MaximumOfAllReactants 0\n",
                 "#a\n#b\n")},
      {"one data row: its values do not count", "#ReactantName A\n5 x 999\n",
       rewritten("#TotalTime 5\n#MinimumTimeDifference 1e+09\n"
                 "#MaximumTimeDifference 0\n#MaximumValueOf  A 0\n"
                 "#MaximumOfAllReactants 0\n",
                 "#ReactantName A\n5 x 999\n")},
      {"a blank first row is the first row", "#ReactantName A\n\n2 x 3\n",
       rewritten("#TotalTime 2\n#MinimumTimeDifference 2\n"
                 "#MaximumTimeDifference 2\n#MaximumValueOf  A 3\n"
                 "#MaximumOfAllReactants 3\n",
                 "#ReactantName A\n\n2 x 3\n")},
      {"a # row among the data is data", "#ReactantName A\n1 x 1\n#5 x 4\n",
       rewritten("#TotalTime 0\n#MinimumTimeDifference -1\n"
                 "#MaximumTimeDifference 0\n#MaximumValueOf  A 4\n"
                 "#MaximumOfAllReactants 4\n",
                 "#ReactantName A\n1 x 1\n#5 x 4\n")},
      {"negative values and wrap-around", "#ReactantName A\n#ReactantName B\n"
                                          "0 x 1 1\n1 x -5 2147483648\n",
       rewritten("#TotalTime 1\n#MinimumTimeDifference 1\n"
                 "#MaximumTimeDifference 1\n#MaximumValueOf  A 0\n"
                 "#MaximumValueOf  B 0\n#MaximumOfAllReactants 0\n",
                 "#ReactantName A\n#ReactantName B\n0 x 1 1\n1 x -5 2147483648\n")},
  };
  for (const Case& c : cases) {
    write("case.txt", c.input);
    ToolRun result = run({"case.txt"});
    EXPECT_EQ(result.exitStatus, 0) << c.what;
    EXPECT_EQ(read("case.txt"), c.expected) << c.what;
  }
}

TEST_F(ToolTest, ProcessesEveryArgumentInTurn) {
  write("a.txt", kWorkedExample);
  write("b c.txt", kWorkedExample);
  write("-d.txt", kWorkedExample);
  ToolRun result = run({"a.txt", "b c.txt", "-d.txt"});
  EXPECT_EQ(result.output, kWorkedExampleConsole + "Processing a.txt\n" +
                               kWorkedExampleConsole + "Processing b c.txt\n" +
                               kWorkedExampleConsole + "Processing -d.txt\n");
  EXPECT_EQ(result.exitStatus, 0);
  for (const char* name : {"a.txt", "b c.txt", "-d.txt"}) {
    EXPECT_EQ(read(name), kWorkedExampleRewritten) << name;
  }
}

TEST_F(ToolTest, StopsAtTheFirstFileThatFails) {
  write("a.txt", kWorkedExample);
  write("c.txt", kWorkedExample);
  ToolRun result = run({"a.txt", "missing.txt", "c.txt"});
  EXPECT_EQ(result.output, kWorkedExampleConsole +
                               "Processing a.txt\n"
                               "Error opening missing.txt for reading.\n"
                               "Error processing missing.txt\n");
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(read("a.txt"), kWorkedExampleRewritten);
  EXPECT_EQ(read("c.txt"), kWorkedExample);
}

TEST_F(ToolTest, ReadsOneNameAtThePrompt) {
  write("run.txt", kWorkedExample);
  ToolRun typed = run({}, "  \n run.txt other.txt\n");
  EXPECT_EQ(typed.output, "Enter the file to process: " + kWorkedExampleConsole);
  EXPECT_EQ(typed.exitStatus, 0);
  EXPECT_EQ(read("run.txt"), kWorkedExampleRewritten);

  ToolRun missing = run({}, "missing.txt");
  EXPECT_EQ(missing.output,
            "Enter the file to process: Error opening missing.txt for reading.\n"
            "Error processing missing.txt\n");
  EXPECT_EQ(missing.exitStatus, 255);

  ToolRun nothing = run({}, " \t\n");
  EXPECT_EQ(nothing.output,
            "Enter the file to process: Error opening  for reading.\n"
            "Error processing \n");
  EXPECT_EQ(nothing.exitStatus, 255);
}

// At a terminal the line that holds the name is read to its end, so that
// none of it reaches whatever reads the terminal next, such as the shell
// that started the tool; lines typed ahead after it stay for that reader.
TEST_F(ToolTest, TakesTheRestOfTheNamesLineAtATerminal) {
  if (kWindowsProgram) {
    GTEST_SKIP() << "wine's console takes the terminal over and reads it itself: what a "
                    "Windows program leaves there is wine's doing, not the program's";
  }
  struct Case {
    const char* what;
    Typing typing;
    std::string typed;
    bool named;  // "my" is a file
    std::string left;
  } cases[] = {
      {"words after the name", Typing::lines, "my run 1.txt\n", false, ""},
      {"words after the name of a file", Typing::lines, "my run 1.txt\n", true, ""},
      {"empty lines first, a tab after the name, Enter as a carriage return", Typing::lines,
       "\n \n\t my\trun 1.txt\r", false, ""},
      {"the name ends its line", Typing::lines, "my\nrun 1.txt\n", true, "run 1.txt\n"},
      {"lines typed ahead", Typing::lines, "my run\nnext\nlast\n", false, "next\nlast\n"},
      {"a line ended by Ctrl-D", Typing::lines, "my run\x04next\n", false, "next\n"},
      {"Ctrl-D right after the name's end", Typing::lines, "my \x04next\n", false, "next\n"},
      {"raw keys: words after the name", Typing::keys, "my run 1.txt\r", false, ""},
      {"raw keys: a line feed ends the line", Typing::keys, "my run\nnext\r", false, "next\r"},
      {"raw keys: the name ends its line", Typing::keys, "my\rnext\r", true, "next\r"},
  };
  for (const Case& c : cases) {
    std::remove(path("my").c_str());
    if (c.named) write("my", kWorkedExample);
    RunOptions options = inDirectory(dir_.path());
    options.typing = c.typing;
    options.input = c.typed;
    ToolRun result = runTool({}, options);
    EXPECT_EQ(result.inputLeft, c.left) << c.what;
    if (c.named) {
      EXPECT_EQ(result.output, "Enter the file to process: " + kWorkedExampleConsole) << c.what;
      EXPECT_EQ(result.exitStatus, 0) << c.what;
      EXPECT_EQ(read("my"), kWorkedExampleRewritten) << c.what;
    } else {
      EXPECT_EQ(result.output,
                "Enter the file to process: Error opening my for reading.\n"
                "Error processing my\n")
          << c.what;
      EXPECT_EQ(result.exitStatus, 255) << c.what;
    }
  }
}

// From a pipe or a file nothing after the byte that ends the name is read:
// the rest is there for whoever reads standard input next.
TEST_F(ToolTest, LeavesTheRestOfAPipeOrAFile) {
  // The next reader shows what it gets in brackets, a line feed as '|'.
  const std::string thenTheNextReader =
      "\"$@\"; status=$?; printf '['; tr '\\n' '|'; printf ']'; exit $status";
  struct Case {
    const char* what;
    std::string typed, left;
  } cases[] = {
      {"words after the name", "my run 1.txt\n", "[run 1.txt|]"},
      {"empty lines first, the name ends its line", " \n\tmy\nrun 1.txt\n", "[run 1.txt|]"},
      {"a carriage return ends the name", "my\r\nnext", "[|next]"},
      {"the name ends the input", "my", "[]"},
  };
  for (bool fromFile : {false, true}) {
    for (const Case& c : cases) {
      const std::string what = std::string(fromFile ? "a file: " : "a pipe: ") + c.what;
      RunOptions options = inDirectory(dir_.path());
      if (fromFile) {
        write("typed.txt", c.typed);
        options.runUnder = {"/bin/sh", "-c", "exec <typed.txt; " + thenTheNextReader, "sh"};
      } else {
        options.input = c.typed;
        options.runUnder = {"/bin/sh", "-c", thenTheNextReader, "sh"};
      }
      ToolRun result = runTool({}, options);
      EXPECT_EQ(result.output,
                "Enter the file to process: Error opening my for reading.\n"
                "Error processing my\n" +
                    c.left)
          << what;
      EXPECT_EQ(result.exitStatus, 255) << what;
    }
  }
}

// What a terminal shows of `output`, line by line: its text without
// control sequences, carriage returns or the spaces that end a line. A
// Windows console, as wine passes it on to a terminal, draws the text
// rather than writing it: it moves the cursor over a line's last spaces.
std::string shownAtATerminal(const std::string& output) {
  std::string shown;
  for (std::size_t at = 0; at < output.size(); ++at) {
    if (output[at] == '\x1b' && at + 1 < output.size() && output[at + 1] == '[') {
      std::size_t end = at + 2;
      while (end < output.size() && !(output[end] >= '@' && output[end] <= '~')) ++end;
      if (end < output.size() && output[end] == 'C') {
        // The cursor moved forward over blank columns.
        const std::string count = output.substr(at + 2, end - at - 2);
        shown.append(count.empty() ? 1 : std::stoul(count), ' ');
      }
      at = end;
      continue;
    }
    if (output[at] == '\n') {
      while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    }
    if (output[at] != '\r') shown += output[at];
  }
  return shown;
}

// At a terminal, a name in any script is read as typed and shown as typed:
// on Windows the console is read and written in UTF-16, whatever its code
// page.
TEST_F(ToolTest, ReadsANameInAnyScriptTypedAtATerminal) {
  const std::string name = "r\xc3\xa9" "action-\xe6\x97\xa5\xe6\x9c\xac.txt";
  const std::string missing = "\xe2\x98\x83-\xe6\x97\xa5\xe6\x9c\xac.txt";
  write(name, kWorkedExample);
  RunOptions options = inDirectory(dir_.path());
  options.terminal = true;
  options.input = name + "\r";
  ToolRun typed = runTool({}, options);
  EXPECT_EQ(typed.exitStatus, 0) << typed.output;
  EXPECT_EQ(read(name), kWorkedExampleRewritten);
  EXPECT_NE(shownAtATerminal(typed.output).find(shownAtATerminal(kWorkedExampleConsole)),
            std::string::npos)
      << typed.output;

  options.input = missing + "\r";
  ToolRun refused = runTool({}, options);
  EXPECT_EQ(refused.exitStatus, 255);
  EXPECT_NE(shownAtATerminal(refused.output)
                .find("Error opening " + missing + " for reading.\nError processing " + missing +
                      "\n"),
            std::string::npos)
      << refused.output;
}

TEST_F(ToolTest, AddsANewBlockOnEachRun) {
  write("run.txt", "#ReactantName ReactantNameQ\n0 x 1\n1 x 5\n");
  ASSERT_EQ(run({"run.txt", "run.txt"}).exitStatus, 0);
  EXPECT_EQ(read("run.txt"),
            crlf("#TotalTime 1\n#MinimumTimeDifference 1\n"
                 "#MaximumTimeDifference 1\n#MaximumValueOf  5 5\n"
                 "#MaximumValueOf  ReactantNameQ 0\n#MaximumOfAllReactants 5\n"
                 "#TotalTime 1\n#MinimumTimeDifference 1\n"
                 "#MaximumTimeDifference 1\n#MaximumValueOf  ReactantNameQ 5\n"
                 "#MaximumOfAllReactants 5\n"
                 "#ReactantName ReactantNameQ\n0 x 1\n1 x 5\n"));
}

TEST_F(ToolTest, RefusesATimeOutOfRangeAndLeavesTheFile) {
  const std::string input = "#ReactantName A\n0 x 1\n\n1e999 x 2\n";
  write("big.txt", input);
  ToolRun result = run({"big.txt"});
  EXPECT_EQ(result.output,
            "Read a comment\nReading data \nRead 0 x 1\n"
            "Error reading big.txt: time out of range on line 4.\n"
            "Error processing big.txt\n");
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(read("big.txt"), input);

  write("far.txt", "-1.5e308 x\n1.5e308 x\n");
  EXPECT_EQ(run({"far.txt"}).output,
            "Reading data \nRead -1.5e308 x\n"
            "Error reading far.txt: time out of range on line 2.\n"
            "Error processing far.txt\n");
}

#define SKIP_UNLESS_UNPRIVILEGED_RUNS_REACH_THE_FILES()                       \
  if (!canRunUnprivileged())                                                 \
  GTEST_SKIP() << "the scratch directory lies where another user cannot "    \
                  "reach it; set TMPDIR to a directory searchable by others"

// A file the user may not rewrite, for either reason, is refused before
// anything is written, and left as it was with nothing beside it. The line
// says which: a file that may be written, in a directory that allows no
// new file, would otherwise send the user looking for a fault in the file.
TEST_F(ToolTest, LeavesAFileItMayNotRewriteUntouched) {
  // Wine runs programs only as the owner of its prefix: a Windows program
  // runs as the tests' own user, whom Windows refuses a read-only file even
  // as an administrator.
  if (!kWindowsProgram) SKIP_UNLESS_UNPRIVILEGED_RUNS_REACH_THE_FILES();
  struct Case {
    const char* name;
    mode_t fileMode;       // a read-only file...
    mode_t directoryMode;  // ...or one in a directory no one but root may change
    bool refusedToRoot;    // by a Windows program
    std::string line;      // what the tool says
  } cases[] = {
      {"locked/run.txt", 0444, 0777, true, "Error opening locked/run.txt for writing."},
      {"shelf/run.txt", 0666, 0555, false,
       "Error writing shelf/run.txt: its directory allows no new file."},
  };
  bool leftOut = false;
  for (const Case& c : cases) {
    if (kWindowsProgram && !c.refusedToRoot && ::geteuid() == 0) {
      leftOut = true;
      continue;
    }
    const std::string directory = std::string(c.name).substr(0, std::string(c.name).find('/'));
    ASSERT_EQ(::mkdir(path(directory).c_str(), 0755), 0);
    write(c.name, kWorkedExample);
    ASSERT_EQ(::chmod(path(c.name).c_str(), c.fileMode), 0);
    ASSERT_EQ(::chmod(path(directory).c_str(), c.directoryMode), 0);
    ToolRun result = kWindowsProgram ? run({c.name}) : runUnprivileged({c.name});
    EXPECT_EQ(result.output,
              kWorkedExampleConsole + c.line + "\nError processing " + c.name + "\n");
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(read(c.name), kWorkedExample);
    EXPECT_EQ(listDirectory(path(directory)), Names{"run.txt"});
  }
  if (leftOut) {
    GTEST_SKIP() << "only the read-only file: the Windows program runs as root here (wine "
                    "runs none as another user), whom a directory's permission bits refuse "
                    "nothing";
  }
}

TEST_F(ToolTest, ProcessesOnlyRegularFiles) {
  ASSERT_EQ(::mkdir(path("folder").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("nowhere", path("dangling").c_str()), 0);
  // A device like the system's null device, made here: never the real one.
  Names names = {"folder", "pipe", "dangling"};
  if (::mknod(path("device").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
    names.push_back("device");
  }
  for (const std::string& name : names) {
    ToolRun result = run({name});
    EXPECT_EQ(result.output, "Error opening " + name + " for reading.\n" +
                                 "Error processing " + name + "\n");
    EXPECT_EQ(result.exitStatus, 255);
  }
  struct stat status;
  ASSERT_EQ(::stat(path("pipe").c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  if (names.size() == 4) {
    ASSERT_EQ(::stat(path("device").c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(listDirectory(dir_.path()), names);
}

TEST_F(ToolTest, KeepsPermissionsAttributesAndSymbolicLinks) {
  ASSERT_EQ(::mkdir(path("data").c_str(), 0755), 0);
  write("data/run.txt", kWorkedExample);
  // As root, the file belongs to another user, who keeps it. As anyone else,
  // it belongs to the user, in a group other than the one a new file of
  // theirs gets, if they are in one.
  uid_t owner = ::geteuid();
  gid_t group = ::getegid();
  if (owner == 0) {
    owner = group = kUnprivilegedId;
  } else {
    std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)));
    groups.resize(static_cast<std::size_t>(
        std::max(0, ::getgroups(static_cast<int>(groups.size()), groups.data()))));
    for (gid_t other : groups) {
      if (other != group) group = other;
    }
  }
  ASSERT_EQ(::chown(path("data/run.txt").c_str(), owner, group), 0);
  ASSERT_EQ(::chmod(path("data/run.txt").c_str(), 02640), 0);
  ASSERT_EQ(::symlink("data/run.txt", path("link.txt").c_str()), 0);
  const std::string note = "simulation 7";
  // Kept only where the tool is built to carry them over.
  bool attributes = kKeepsExtendedAttributes &&
                    ::setxattr(path("data/run.txt").c_str(), "user.origin",
                               note.data(), note.size(), 0) == 0;

  ToolRun result = run({"link.txt"});
  EXPECT_EQ(result.exitStatus, 0) << result.output;

  struct stat link, target;
  ASSERT_EQ(::lstat(path("link.txt").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  ASSERT_EQ(::stat(path("data/run.txt").c_str(), &target), 0);
  if (!kWindowsProgram) {
    EXPECT_EQ(target.st_mode & 07777, 02640u);
    EXPECT_EQ(target.st_uid, owner);
    EXPECT_EQ(target.st_gid, group);
  }
  EXPECT_EQ(read("data/run.txt"), kWorkedExampleRewritten);
  EXPECT_EQ(listDirectory(path("data")), Names{"run.txt"});
  if (attributes) {
    char value[64] = {};
    EXPECT_EQ(::getxattr(path("data/run.txt").c_str(), "user.origin", value,
                         sizeof value),
              static_cast<ssize_t>(note.size()));
    EXPECT_EQ(std::string(value), note);
  }
  if (kWindowsProgram) {
    GTEST_SKIP() << "only the link and the content: a Windows program has no permission "
                    "bits, owner or group to keep";
  }
}

// Every extended attribute of `path`, name and value, in name order.
std::vector<std::pair<std::string, std::string>> attributesOf(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string names(4096, '\0');
  ssize_t size = ::listxattr(path.c_str(), names.data(), names.size());
  if (size <= 0) return attributes;
  names.resize(static_cast<std::size_t>(size));
  for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    std::string name = names.substr(at, names.find('\0', at) - at);
    std::string value(4096, '\0');
    ssize_t length = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    value.resize(static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
    attributes.emplace_back(std::move(name), std::move(value));
  }
  std::sort(attributes.begin(), attributes.end());
  return attributes;
}

TEST_F(ToolTest, CarriesTheGroupOverWhereTheOwnerCannotBe) {
  if (kWindowsProgram) GTEST_SKIP() << "a Windows program has no owner or group to keep";
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root, to run the tool as one user on another's file";
  }
  SKIP_UNLESS_UNPRIVILEGED_RUNS_REACH_THE_FILES();
  // A shared directory whose new files take root's group, and a file of
  // root's that anyone may write, in the group the unprivileged user is in:
  // the user cannot give the new file away, but can keep its group.
  ASSERT_EQ(::mkdir(path("shared").c_str(), 0777), 0);
  ASSERT_EQ(::chown(path("shared").c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(path("shared").c_str(), 02777), 0);
  write("shared/run.txt", kWorkedExample);
  ASSERT_EQ(::chown(path("shared/run.txt").c_str(), 0, kUnprivilegedId), 0);
  ASSERT_EQ(::chmod(path("shared/run.txt").c_str(), 0666), 0);

  ToolRun result = runUnprivileged({"shared/run.txt"});
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  struct stat target;
  ASSERT_EQ(::stat(path("shared/run.txt").c_str(), &target), 0);
  EXPECT_EQ(target.st_uid, kUnprivilegedId);
  EXPECT_EQ(target.st_gid, kUnprivilegedId);
  EXPECT_EQ(target.st_mode & 07777, 0666u);
  EXPECT_EQ(read("shared/run.txt"), kWorkedExampleRewritten);
}

// A user who may write a file but not give the new one its group (being
// no member of it) would hand the file to the group of their own new files.
// Where the owning group gets other rights than everyone else, that lets
// in someone the original kept out (the new group's members, or the old
// group's): refused, the file left as it was. Where the group's rights are
// everyone's, or the group can be kept, the rewrite goes on. With an access
// list, the mode's group bits are the list's mask: the group's rights are
// its own entry, masked, whatever the mode shows.
TEST_F(ToolTest, KeepsTheGroupOrLeavesTheFileWhereItsBitsAreItsOwn) {
  if (kWindowsProgram) GTEST_SKIP() << "a Windows program has no owner or group to keep";
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root, to give a file a group its user is not in";
  }
  SKIP_UNLESS_UNPRIVILEGED_RUNS_REACH_THE_FILES();
  // A group no one is in; the unprivileged user is in its own alone.
  constexpr gid_t kOtherGroup = 4242;
  constexpr uid_t kUser = kUnprivilegedId;
  constexpr gid_t kUsersGroup = kUnprivilegedId;
  // A user no one is, named in the lists, which makes them lists.
  constexpr unsigned kNamed = 4243;
  struct Case {
    const char* directory;  // the user's, holding run.txt
    gid_t fileGroup;
    mode_t mode;  // as the mode shows it, with a list as well
    bool asRoot;
    gid_t newFilesGroup;  // what the directory gives a new file
    bool refused;
    gid_t groupAfter;
    std::string list = "";  // the file's access list; empty for none
  } cases[] = {
      {"shared", kOtherGroup, 0640, false, kUsersGroup, true, kOtherGroup},
      {"dropbox", kOtherGroup, 0620, false, kUsersGroup, true, kOtherGroup},
      // The group kept out, everyone else let in: under another group, the
      // old group's members would be let in as everyone else.
      {"shut-out", kOtherGroup, 0604, false, kUsersGroup, true, kOtherGroup},
      // The group gives no one anything that everyone else lacks.
      {"private", kOtherGroup, 0600, false, kUsersGroup, false, kUsersGroup},
      {"public", kOtherGroup, 0644, false, kUsersGroup, false, kUsersGroup},
      // Its new files get another group: the file's is kept only by giving
      // it to the new one.
      {"member", kUsersGroup, 0640, false, kOtherGroup, false, kUsersGroup},
      {"root", kOtherGroup, 0640, true, kUsersGroup, false, kOtherGroup},
      // Shows as 0644, yet the group is shut out while everyone may read.
      {"listed-shut-out", kOtherGroup, 0644, false, kUsersGroup, true, kOtherGroup,
       accessControlList({{acl::kUserObject, 6, acl::kAnyId},
                          {acl::kUser, 4, kNamed},
                          {acl::kGroupObject, 0, acl::kAnyId},
                          {acl::kMask, 4, acl::kAnyId},
                          {acl::kOther, 4, acl::kAnyId}})},
      // Shows as 0640, yet the group may do no more than everyone else.
      {"listed-alike", kOtherGroup, 0640, false, kUsersGroup, false, kUsersGroup,
       accessControlList({{acl::kUserObject, 6, acl::kAnyId},
                          {acl::kUser, 4, kNamed},
                          {acl::kGroupObject, 0, acl::kAnyId},
                          {acl::kMask, 4, acl::kAnyId},
                          {acl::kOther, 0, acl::kAnyId}})},
      // The group's entry would let it write, the mask only read, as
      // everyone may.
      {"listed-masked", kOtherGroup, 0644, false, kUsersGroup, false, kUsersGroup,
       accessControlList({{acl::kUserObject, 6, acl::kAnyId},
                          {acl::kUser, 4, kNamed},
                          {acl::kGroupObject, 6, acl::kAnyId},
                          {acl::kMask, 4, acl::kAnyId},
                          {acl::kOther, 4, acl::kAnyId}})},
  };
  std::string listsLeftOut;
  if (!kKeepsExtendedAttributes) {
    listsLeftOut = "the tool is built without extended-attribute calls: it sees no access list";
  }
  for (const Case& c : cases) {
    if (!c.list.empty() && !listsLeftOut.empty()) continue;
    const std::string name = c.directory + "/run.txt"s;
    ASSERT_EQ(::mkdir(path(c.directory).c_str(), 0755), 0);
    ASSERT_EQ(::chown(path(c.directory).c_str(), kUser, c.newFilesGroup), 0);
    if (c.newFilesGroup != kUsersGroup) {
      ASSERT_EQ(::chmod(path(c.directory).c_str(), 02755), 0);
    }
    write(name, kWorkedExample);
    ASSERT_EQ(::chown(path(name).c_str(), kUser, c.fileGroup), 0);
    ASSERT_EQ(::chmod(path(name).c_str(), c.mode), 0);
    if (!c.list.empty() && ::setxattr(path(name).c_str(), "system.posix_acl_access",
                                      c.list.data(), c.list.size(), 0) != 0) {
      ASSERT_TRUE(errno == ENOTSUP || errno == EOPNOTSUPP) << name << ": " << errno;
      listsLeftOut = "the scratch directory's file system takes no access control lists";
      continue;
    }
    struct stat before;
    ASSERT_EQ(::stat(path(name).c_str(), &before), 0);
    ASSERT_EQ(before.st_mode & 07777, c.mode) << name;
    const auto attributes = attributesOf(path(name));

    ToolRun result = c.asRoot ? run({name}) : runUnprivileged({name});
    struct stat after;
    ASSERT_EQ(::stat(path(name).c_str(), &after), 0);
    if (c.refused) {
      EXPECT_EQ(result.exitStatus, 255) << name;
      EXPECT_EQ(result.output, kWorkedExampleConsole + "Error writing " + name +
                                   ": its group cannot be kept.\nError processing " + name +
                                   "\n");
      EXPECT_EQ(read(name), kWorkedExample) << name;
      EXPECT_EQ(after.st_ino, before.st_ino) << name;
    } else {
      EXPECT_EQ(result.exitStatus, 0) << name << ": " << result.output;
      EXPECT_EQ(read(name), kWorkedExampleRewritten) << name;
    }
    EXPECT_EQ(after.st_uid, kUser) << name;
    EXPECT_EQ(after.st_gid, c.groupAfter) << name;
    EXPECT_EQ(after.st_mode & 07777, c.mode) << name;
    EXPECT_EQ(attributesOf(path(name)), attributes) << name;
    EXPECT_EQ(listDirectory(path(c.directory)), Names{"run.txt"}) << name;
  }
  if (!listsLeftOut.empty()) GTEST_SKIP() << "only the rows without access lists: " << listsLeftOut;
}

// Only root may give a file away: anyone else who may write a file of
// another's makes a new file that is theirs. Its owner keeps what she had
// only where the new file grants it to her all the same (by its group, an
// entry of hers, or as everyone); anywhere else the rewrite is refused
// before a byte is written. A set-ID bit is kept or the rewrite refused:
// never dropped, never moved to another user or group.
TEST_F(ToolTest, LeavesTheFileWhereItsOwnerWouldLoseAccessOrASetIdBitWouldGo) {
  if (kWindowsProgram) GTEST_SKIP() << "a Windows program has no owner or set-ID bits to keep";
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root, to run the tool as one user on another's file";
  }
  SKIP_UNLESS_UNPRIVILEGED_RUNS_REACH_THE_FILES();
  // Debian's nobody, whose primary group is nogroup (both 65534): a user
  // known to be in a group. The others are in none the system knows.
  constexpr uid_t kNobody = kUnprivilegedId;
  constexpr gid_t kNogroup = kUnprivilegedId;
  constexpr uid_t kOutsider = 4243, kWriter = 4244;
  constexpr gid_t kTeam = 4242;
  // The writer, in the file's group; nobody, in nogroup alone.
  const Identity teamMember{kWriter, kWriter, {kTeam}};
  const Identity nogroupMember{kWriter, kWriter, {kNogroup}};
  const Identity nobody{kNobody, kNogroup, {}};
  const std::string ownerLost = ": its owner cannot be kept.";
  const std::string setIdLost = ": its set-user-ID or set-group-ID bit cannot be kept.";
  struct Case {
    const char* directory;  // the writer's, holding run.txt
    uid_t owner;
    gid_t group;
    mode_t mode;  // as the mode shows it, with a list as well
    Identity writer;
    std::string refusal;  // empty where the rewrite goes ahead
    gid_t newFilesGroup = kWriter;  // set-group-ID where not the writer's
    std::string list = "";          // the file's access list; empty for none
  } cases[] = {
      // Its owner is not in its group: the writer's new file would shut her out.
      {"outsider", kOutsider, kTeam, 0660, teamMember, ownerLost},
      // She is in it, but the group may not run it as she may.
      {"no-execute", kNobody, kNogroup, 0760, nogroupMember, ownerLost},
      // The group lets her in as she was.
      {"member", kNobody, kNogroup, 0660, nogroupMember, ""},
      // So does everyone's access.
      {"everyone", kOutsider, kTeam, 0666, teamMember, ""},
      // Root is let in anyway.
      {"root", 0, kTeam, 0660, teamMember, ""},
      // The writer writes by an entry of his own; the group's entry lets
      // her read alone, whatever the mask shows.
      {"listed-member", kNobody, kNogroup, 0660, nogroupMember, ownerLost, kWriter,
       accessControlList({{acl::kUserObject, 6, acl::kAnyId},
                          {acl::kUser, 6, kWriter},
                          {acl::kGroupObject, 4, acl::kAnyId},
                          {acl::kMask, 6, acl::kAnyId},
                          {acl::kOther, 0, acl::kAnyId}})},
      // An entry of her own lets her in as she was.
      {"listed-owner", kOutsider, kTeam, 0660, teamMember, "", kWriter,
       accessControlList({{acl::kUserObject, 6, acl::kAnyId},
                          {acl::kUser, 6, kOutsider},
                          {acl::kGroupObject, 6, acl::kAnyId},
                          {acl::kMask, 6, acl::kAnyId},
                          {acl::kOther, 0, acl::kAnyId}})},
      // Set-user-ID for the writer rather than for her.
      {"set-user", kNobody, kNogroup, 04660, nogroupMember, setIdLost},
      // Set-group-ID for the file's group, which the writer keeps: as the
      // original was, although his write clears the bit.
      {"set-group-kept", kNobody, kNogroup, 02770, nogroupMember, ""},
      // Set-group-ID for the writer's own group rather than the file's.
      {"set-group", kNobody, kTeam, 02644, nobody, setIdLost, kNogroup},
      // The directory gives its new files the file's group, which the
      // writer is not in: the kernel drops the bit he asks for.
      {"set-group-dropped", kNobody, kTeam, 02644, nobody, setIdLost, kTeam},
  };
  std::string listsLeftOut;
  if (!kKeepsExtendedAttributes) {
    listsLeftOut = "the tool is built without extended-attribute calls: it sees no access list";
  }
  for (const Case& c : cases) {
    if (!c.list.empty() && !listsLeftOut.empty()) continue;
    const std::string name = c.directory + "/run.txt"s;
    ASSERT_EQ(::mkdir(path(c.directory).c_str(), 0755), 0);
    ASSERT_EQ(::chown(path(c.directory).c_str(), c.writer.user, c.newFilesGroup), 0);
    if (c.newFilesGroup != c.writer.group) {
      ASSERT_EQ(::chmod(path(c.directory).c_str(), 02755), 0);
    }
    write(name, kWorkedExample);
    ASSERT_EQ(::chown(path(name).c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(path(name).c_str(), c.mode), 0);
    if (!c.list.empty() && ::setxattr(path(name).c_str(), "system.posix_acl_access",
                                      c.list.data(), c.list.size(), 0) != 0) {
      ASSERT_TRUE(errno == ENOTSUP || errno == EOPNOTSUPP) << name << ": " << errno;
      listsLeftOut = "the scratch directory's file system takes no access control lists";
      continue;
    }
    struct stat before;
    ASSERT_EQ(::stat(path(name).c_str(), &before), 0);
    ASSERT_EQ(before.st_mode & 07777, c.mode) << name;
    const auto attributes = attributesOf(path(name));

    RunOptions options = inDirectory(dir_.path());
    options.identity = c.writer;
    ToolRun result = runTool({name}, options);
    struct stat after;
    ASSERT_EQ(::stat(path(name).c_str(), &after), 0);
    if (!c.refusal.empty()) {
      EXPECT_EQ(result.exitStatus, 255) << name;
      EXPECT_EQ(result.output, kWorkedExampleConsole + "Error writing " + name + c.refusal +
                                   "\nError processing " + name + "\n");
      EXPECT_EQ(read(name), kWorkedExample) << name;
      EXPECT_EQ(after.st_ino, before.st_ino) << name;
      EXPECT_EQ(after.st_uid, c.owner) << name;
    } else {
      EXPECT_EQ(result.exitStatus, 0) << name << ": " << result.output;
      EXPECT_EQ(read(name), kWorkedExampleRewritten) << name;
      EXPECT_EQ(after.st_uid, c.writer.user) << name;
    }
    EXPECT_EQ(after.st_gid, c.group) << name;
    EXPECT_EQ(after.st_mode & 07777, c.mode) << name;
    EXPECT_EQ(attributesOf(path(name)), attributes) << name;
    EXPECT_EQ(listDirectory(path(c.directory)), Names{"run.txt"}) << name;
  }
  if (!listsLeftOut.empty()) GTEST_SKIP() << "only the rows without access lists: " << listsLeftOut;
}

// A write by anyone but root clears a file's set-user-ID bit, and its
// set-group-ID bit where the group may run it; the rewritten file has them
// all the same, as the original did.
TEST_F(ToolTest, KeepsTheSetIdBitsThatAWriteClears) {
  if (kWindowsProgram) GTEST_SKIP() << "a Windows program has no set-ID bits to keep";
  // Root's writes clear nothing: as root, the file is nobody's, and nobody
  // rewrites it.
  const bool asRoot = ::geteuid() == 0;
  if (asRoot) {
    SKIP_UNLESS_UNPRIVILEGED_RUNS_REACH_THE_FILES();
  }
  // In a directory of the user's.
  ASSERT_EQ(::mkdir(path("own").c_str(), 0755), 0);
  if (asRoot) {
    ASSERT_EQ(::chown(path("own").c_str(), kUnprivilegedId, kUnprivilegedId), 0);
  }
  const struct {
    const char* name;
    mode_t mode;
  } cases[] = {{"own/user.txt", 04755}, {"own/group.txt", 02750}, {"own/both.txt", 06770}};
  for (const auto& [name, mode] : cases) {
    write(name, kWorkedExample);
    if (asRoot) {
      ASSERT_EQ(::chown(path(name).c_str(), kUnprivilegedId, kUnprivilegedId), 0);
    }
    ASSERT_EQ(::chmod(path(name).c_str(), mode), 0);
    struct stat before;
    ASSERT_EQ(::stat(path(name).c_str(), &before), 0);
    ASSERT_EQ(before.st_mode & 07777, mode) << name;

    ToolRun result = asRoot ? runUnprivileged({name}) : run({name});
    EXPECT_EQ(result.exitStatus, 0) << name << ": " << result.output;
    EXPECT_EQ(read(name), kWorkedExampleRewritten) << name;
    struct stat after;
    ASSERT_EQ(::stat(path(name).c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << name;
    EXPECT_EQ(after.st_mode & 07777, mode) << name;
    EXPECT_EQ(after.st_uid, before.st_uid) << name;
    EXPECT_EQ(after.st_gid, before.st_gid) << name;
  }
  EXPECT_EQ(listDirectory(path("own")), (Names{"both.txt", "group.txt", "user.txt"}));
}

// A file capability, as the kernel keeps it in security.capability:
// struct vfs_cap_data, revision 2, little-endian: the magic and flags, then
// the permitted and inheritable sets' low words, then their high words.
// Permitted: CAP_NET_BIND_SERVICE (10).
std::string bindServiceCapability() {
  std::string capability;
  for (std::uint32_t word : {0x02000000u, 1u << 10, 0u, 0u, 0u}) {
    for (int i = 0; i < 4; ++i) capability += static_cast<char>((word >> (8 * i)) & 0xFF);
  }
  return capability;
}

#define SKIP_UNLESS_ROOT_MAY_GIVE_CAPABILITIES()                                        \
  if (kWindowsProgram) GTEST_SKIP() << "a Windows program has no file capabilities";    \
  if (!kKeepsExtendedAttributes) {                                                      \
    GTEST_SKIP() << "the tool is built without extended-attribute calls";               \
  }                                                                                     \
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a file a capability"

// A set-user-ID file with a capability and an attribute of the user's: its
// attributes, or a reason why the file system takes no capability.
std::string makeCapableFile(const std::string& file) {
  writeFile(file, kWorkedExample);
  const std::string capability = bindServiceCapability();
  if (::chmod(file.c_str(), 04755) != 0 ||
      ::setxattr(file.c_str(), "user.origin", "build 7", 7, 0) != 0) {
    return "cannot make " + file + ": errno " + std::to_string(errno);
  }
  if (::setxattr(file.c_str(), "security.capability", capability.data(), capability.size(),
                 0) != 0) {
    return "the scratch directory's file system takes no file capability: errno " +
           std::to_string(errno);
  }
  return {};
}

// A file capability, which the kernel takes off a file at its first write,
// is on the rewritten file as it was on the original, beside the other
// attributes and a set-user-ID bit.
TEST_F(ToolTest, KeepsAFileCapability) {
  SKIP_UNLESS_ROOT_MAY_GIVE_CAPABILITIES();
  if (std::string whyNot = makeCapableFile(path("server")); !whyNot.empty()) {
    GTEST_SKIP() << whyNot;
  }
  const auto attributes = attributesOf(path("server"));
  ASSERT_EQ(attributes.size(), 2u);

  ToolRun result = run({"server"});
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(read("server"), kWorkedExampleRewritten);
  EXPECT_EQ(attributesOf(path("server")), attributes);
  struct stat after;
  ASSERT_EQ(::stat(path("server").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 04755u);
}

// What goes on again after the last write is kept like the rest: where
// setting it fails, the file is left as it was, capability and all, and the
// new file goes.
TEST_F(ToolTest, LeavesTheFileWhereACapabilityOrModeCannotGoOnAfterTheWrite) {
  SKIP_UNLESS_ROOT_MAY_GIVE_CAPABILITIES();
  SKIP_IF_LAUNCHED("the failure would hit the launcher's calls, not the tool's");
  SKIP_UNLESS_STRACE_IS_FOUND();
  const std::string strace = findStrace();
  ScratchDirectory traces;
  const std::string trace = traces / "trace";
  struct Case {
    const char* call;
    const char* marker;  // in its arguments; empty for the last such call
    const char* line;
  } cases[] = {
      {"fsetxattr", "\"security.capability\"",
       "Error writing server: its security attributes cannot be kept.\n"},
      {"fchmod", "", "Error writing server.\n"},
  };
  for (const Case& c : cases) {
    if (std::string whyNot = makeCapableFile(path("server")); !whyNot.empty()) {
      GTEST_SKIP() << whyNot;
    }
    RunOptions options = inDirectory(dir_.path());
    options.runUnder = straceCommand(strace, trace);
    ASSERT_EQ(runTool({"server"}, options).exitStatus, 0) << c.call;
    const std::vector<TracedCall> calls = readTrace(trace);
    SKIP_IF_NOTHING_WAS_TRACED(calls);
    int occurrence = 0;
    bool written = false;
    for (const TracedCall& call : calls) {
      written = written || call.name == "write" || call.name == "pwrite64";
      if (written && call.name == c.call && call.arguments.find(c.marker) != std::string::npos) {
        occurrence = call.occurrence;
      }
    }
    ASSERT_NE(occurrence, 0) << c.call << " after the writes was not traced";

    ASSERT_EQ(makeCapableFile(path("server")), "");
    const auto attributes = attributesOf(path("server"));
    struct stat before;
    ASSERT_EQ(::stat(path("server").c_str(), &before), 0);
    options.runUnder = straceCommand(
        strace, trace, c.call + ":error=EIO:when="s + std::to_string(occurrence));
    ToolRun result = runTool({"server"}, options);
    EXPECT_EQ(result.exitStatus, 255) << c.call;
    EXPECT_EQ(result.output, kWorkedExampleConsole + c.line + "Error processing server\n")
        << c.call;
    EXPECT_EQ(read("server"), kWorkedExample) << c.call;
    struct stat after;
    ASSERT_EQ(::stat(path("server").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << c.call;
    EXPECT_EQ(after.st_mode & 07777, 04755u) << c.call;
    EXPECT_EQ(attributesOf(path("server")), attributes) << c.call;
    EXPECT_EQ(listDirectory(dir_.path()), Names{"server"}) << c.call;
  }
}

// A call that keeps who may do what (an owner, an access list, a label, a
// capability) answers with a refusal, as a file server or a security module
// may: the rewrite is refused with what cannot be kept, before a byte is
// written, the file left as it was. An attribute that grants nothing goes
// without where it may not be set, as a copy would.
TEST_F(ToolTest, ARefusedCallThatKeepsWhoMayDoWhatLeavesTheFile) {
  if (kWindowsProgram) GTEST_SKIP() << "a Windows program carries its security descriptor whole";
  if (!kKeepsExtendedAttributes) {
    GTEST_SKIP() << "the tool is built without extended-attribute calls";
  }
  SKIP_IF_LAUNCHED("the failures would hit the launcher's calls, not the tool's");
  SKIP_UNLESS_STRACE_IS_FOUND();
  const std::string strace = findStrace();
  ScratchDirectory traces;
  const std::string trace = traces / "trace";
  // 0660 as the mode shows it; the owning group may only read, a named
  // user may read and write.
  constexpr unsigned kNamed = 4243;
  const std::string list = accessControlList({{acl::kUserObject, 6, acl::kAnyId},
                                              {acl::kUser, 6, kNamed},
                                              {acl::kGroupObject, 4, acl::kAnyId},
                                              {acl::kMask, 6, acl::kAnyId},
                                              {acl::kOther, 0, acl::kAnyId}});
  enum class Carries { accessList, capability, userAttribute };
  struct Case {
    Carries file;
    const char* call;
    const char* marker;  // in its arguments
    bool onTheOriginal;  // not on the new file
    std::vector<const char*> errors;
    const char* after;  // the failure line's words after the name; null: rewritten
    bool asRoot = false;
  } cases[] = {
      {Carries::accessList, "fsetxattr", "\"system.posix_acl_access\"", false,
       {"EPERM", "EACCES", "EOPNOTSUPP", "EIO"}, ": its access list cannot be kept."},
      {Carries::accessList, "fgetxattr", "\"system.posix_acl_access\"", true,
       {"EPERM", "EACCES", "EOPNOTSUPP", "EIO"}, ": its access list cannot be kept."},
      {Carries::accessList, "flistxattr", "", true, {"EPERM", "EACCES", "EIO"},
       ": its security attributes cannot be kept."},
      // As if the file system had no attributes, which the list says it has.
      {Carries::accessList, "flistxattr", "", true, {"EOPNOTSUPP"},
       ": its access list cannot be kept."},
      // Root may give any file away: refused, the file would be root's.
      {Carries::userAttribute, "fchown", "", false, {"EPERM", "EINVAL"},
       ": its owner cannot be kept.", true},
      {Carries::capability, "fsetxattr", "\"security.capability\"", false,
       {"EPERM", "EOPNOTSUPP"}, ": its security attributes cannot be kept.", true},
      {Carries::userAttribute, "fsetxattr", "\"user.origin\"", false,
       {"EPERM", "EACCES", "EOPNOTSUPP"}, nullptr},
  };
  const std::string name = "run.txt";
  // The file a case starts from, as it stands, or why it cannot be made.
  auto makeFile = [&](Carries carries) -> std::string {
    std::remove(path(name).c_str());
    if (carries == Carries::capability) return makeCapableFile(path(name));
    write(name, kWorkedExample);
    if (::geteuid() == 0 && ::chown(path(name).c_str(), kUnprivilegedId, kUnprivilegedId) != 0) {
      return "cannot give the file away: errno " + std::to_string(errno);
    }
    if (carries == Carries::userAttribute) {
      if (::chmod(path(name).c_str(), 0666) != 0 ||
          ::setxattr(path(name).c_str(), "user.origin", "build 7", 7, 0) != 0) {
        return "the scratch directory's file system takes no attribute: errno " +
               std::to_string(errno);
      }
      return {};
    }
    if (::chmod(path(name).c_str(), 0660) != 0 ||
        ::setxattr(path(name).c_str(), "system.posix_acl_access", list.data(), list.size(),
                   0) != 0) {
      return "the scratch directory's file system takes no access control list: errno " +
             std::to_string(errno);
    }
    return {};
  };
  std::string leftOut;
  for (const Case& c : cases) {
    if (c.asRoot && ::geteuid() != 0) {
      leftOut = "the rows of root's refusals need root";
      continue;
    }
    if (std::string whyNot = makeFile(c.file); !whyNot.empty()) {
      leftOut = whyNot;
      continue;
    }
    RunOptions options = inDirectory(dir_.path());
    options.runUnder = straceCommand(strace, trace);
    ASSERT_EQ(runTool({name}, options).exitStatus, 0) << c.call;
    const std::vector<TracedCall> calls = readTrace(trace);
    SKIP_IF_NOTHING_WAS_TRACED(calls);
    // The first such call on the file meant, told by its descriptor.
    int temporary = -1, occurrence = 0;
    for (const TracedCall& call : calls) {
      if (call.name == "openat" && call.arguments.find("O_CREAT") != std::string::npos) {
        temporary = static_cast<int>(call.returned());
      }
      if (call.name == c.call && call.arguments.find(c.marker) != std::string::npos &&
          (call.firstArgument() != temporary) == c.onTheOriginal) {
        occurrence = call.occurrence;
        break;
      }
    }
    ASSERT_NE(occurrence, 0) << c.call << " " << c.marker << " was not traced";
    for (const char* error : c.errors) {
      const std::string what = c.call + " "s + c.marker + " failing with " + error;
      ASSERT_EQ(makeFile(c.file), "");
      const auto attributes = attributesOf(path(name));
      struct stat before;
      ASSERT_EQ(::stat(path(name).c_str(), &before), 0);
      options.runUnder = straceCommand(strace, trace,
                                       c.call + ":error="s + error + ":when=" +
                                           std::to_string(occurrence));
      ToolRun result = runTool({name}, options);
      struct stat after;
      ASSERT_EQ(::stat(path(name).c_str(), &after), 0);
      EXPECT_EQ(after.st_uid, before.st_uid) << what;
      EXPECT_EQ(after.st_gid, before.st_gid) << what;
      EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777) << what;
      EXPECT_EQ(listDirectory(dir_.path()), Names{name}) << what;
      if (c.after == nullptr) {
        EXPECT_EQ(result.exitStatus, 0) << what << ": " << result.output;
        EXPECT_EQ(read(name), kWorkedExampleRewritten) << what;
        EXPECT_TRUE(attributesOf(path(name)).empty()) << what;
        continue;
      }
      EXPECT_EQ(result.exitStatus, 255) << what;
      EXPECT_EQ(result.output, kWorkedExampleConsole + "Error writing " + name + c.after +
                                   "\nError processing " + name + "\n")
          << what;
      EXPECT_EQ(read(name), kWorkedExample) << what;
      EXPECT_EQ(after.st_ino, before.st_ino) << what;
      EXPECT_EQ(attributesOf(path(name)), attributes) << what;
    }
  }
  if (!leftOut.empty()) GTEST_SKIP() << "some rows left out: " << leftOut;
}

// A directory may give every new file an access control list of its own.
// The rewritten file is a new file there, yet it must let in exactly whom
// the original let in: no one more because of the directory, no one less.
TEST_F(ToolTest, ADirectorysDefaultAccessListWidensNoAccess) {
  if (kWindowsProgram) {
    GTEST_SKIP() << "a Windows program carries the security descriptor over whole "
                    "(the unit tests, under wine)";
  }
  if (!kKeepsExtendedAttributes) {
    GTEST_SKIP() << "the tool is built without extended-attribute calls: it can neither "
                    "see nor remove an access control list its directory gives";
  }
  using namespace acl;
  ASSERT_EQ(::mkdir(path("shared").c_str(), 0755), 0);
  // New files here let the user nobody read and write them.
  const std::string everyNewFile = accessControlList({{kUserObject, 7, kAnyId},
                                                      {kUser, 6, kUnprivilegedId},
                                                      {kGroupObject, 5, kAnyId},
                                                      {kMask, 7, kAnyId},
                                                      {kOther, 5, kAnyId}});
  if (::setxattr(path("shared").c_str(), "system.posix_acl_default", everyNewFile.data(),
                 everyNewFile.size(), 0) != 0) {
    GTEST_SKIP() << "the scratch directory's file system takes no access control lists";
  }
  struct Case {
    const char* name;
    unsigned mode;
    std::string list;  // the file's own list; empty for none
  } cases[] = {
      {"private.txt", 0600, ""},
      {"readable.txt", 0644, ""},
      // Its own list, unlike the directory's: nobody may only read it.
      {"listed.txt", 0640,
       accessControlList({{kUserObject, 6, kAnyId},
                          {kUser, 4, kUnprivilegedId},
                          {kGroupObject, 4, kAnyId},
                          {kMask, 4, kAnyId},
                          {kOther, 0, kAnyId}})},
  };
  for (const Case& c : cases) {
    const std::string file = path("shared/"s + c.name);
    write("shared/"s + c.name, kWorkedExample);
    // Made here, the file took the directory's list: each gets its own.
    ::removexattr(file.c_str(), "system.posix_acl_access");
    if (!c.list.empty()) {
      ASSERT_EQ(::setxattr(file.c_str(), "system.posix_acl_access", c.list.data(),
                           c.list.size(), 0),
                0);
    }
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    ASSERT_EQ(::setxattr(file.c_str(), "user.run", "7", 1, 0), 0);
    struct stat before;
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    const auto attributes = attributesOf(file);
    ASSERT_EQ(attributes.size(), c.list.empty() ? 1u : 2u) << c.name;

    ToolRun result = run({"shared/"s + c.name});
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(read("shared/"s + c.name), kWorkedExampleRewritten) << c.name;
    struct stat after;
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777) << c.name;
    EXPECT_EQ(attributesOf(file), attributes) << c.name;
  }
}

// A caller may start the tool with standard streams closed (a daemon, a
// careless script). A file opened in the place of one would receive
// whatever is written there, the C++ runtime's own messages included.
TEST_F(ToolTest, OpensNoFileInThePlaceOfAClosedStandardStream) {
  if (kWindowsProgram) {
    GTEST_SKIP() << "a Windows program's handles are not numbered so that the next file "
                    "opened takes a closed standard one's place";
  }
  SKIP_IF_LAUNCHED("strace would see the launcher's own files");
  SKIP_UNLESS_STRACE_IS_FOUND();
  const std::string strace = findStrace();
  const std::vector<int> closedSets[] = {{0, 2}, {0, 1, 2}, {1}, {2}};
  for (const std::vector<int>& closed : closedSets) {
    const std::string shown = ::testing::PrintToString(closed);
    write("run.txt", kWorkedExample);
    const std::string trace = path("trace.log");
    RunOptions options = inDirectory(dir_.path());
    options.closedDescriptors = closed;
    options.runUnder = straceCommand(strace, trace);
    ToolRun result = runTool({"run.txt"}, options);
    EXPECT_EQ(result.exitStatus, 0) << shown << ": " << result.output;
    EXPECT_EQ(read("run.txt"), kWorkedExampleRewritten) << shown;
    const std::vector<TracedCall> calls = readTrace(trace);
    SKIP_IF_NOTHING_WAS_TRACED(calls);
    // From the first look at the file on; the program's loader has opened
    // and closed its libraries before.
    auto first = std::find_if(calls.begin(), calls.end(), [](const TracedCall& call) {
      return call.name != "execve" && call.arguments.find("\"run.txt\"") != std::string::npos;
    });
    for (auto call = first; call != calls.end(); ++call) {
      const bool opens = call->name == "open" || call->name == "openat" ||
                         call->name == "openat2" || call->name == "creat";
      EXPECT_FALSE(opens && call->returned() >= 0 && call->returned() <= 2)
          << shown << ": " << call->text();
    }
    std::remove(trace.c_str());
  }
}

// Where a closed standard stream cannot be given the null device, the run
// ends before it opens any file.
TEST_F(ToolTest, StopsBeforeAnyFileWhenAStandardStreamStaysClosed) {
  if (kWindowsProgram) {
    GTEST_SKIP() << "a Windows program has no closed standard stream to fill";
  }
  SKIP_IF_LAUNCHED("strace would fail the launcher's own opening of the null device");
  SKIP_UNLESS_STRACE_IS_FOUND();
  const std::string strace = findStrace();
  write("run.txt", kWorkedExample);
  RunOptions options = inDirectory(dir_.path());
  options.closedDescriptors = {2};
  options.runUnder = straceCommand(strace, path("trace.log"));
  options.runUnder.insert(options.runUnder.end(),
                          {"-P", "/dev/null", "-e", "inject=openat:error=EACCES"});
  ToolRun result = runTool({"run.txt", "other.txt"}, options);
  SKIP_IF_NOTHING_WAS_TRACED(readTrace(path("trace.log")));
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(result.output, "Error processing run.txt\n");
  EXPECT_EQ(read("run.txt"), kWorkedExample);
  std::remove(path("trace.log").c_str());
  EXPECT_EQ(listDirectory(dir_.path()), Names{"run.txt"});
}

// A directory deeper than any absolute path the system takes (PATH_MAX):
// the file is found, and rewritten, through open directories.
TEST_F(ToolTest, RewritesAFileDeeperThanAnyPathCanName) {
  if (kWindowsProgram) {
    GTEST_SKIP() << "wine starts no program in a directory that deep; a Windows program "
                    "reaches a file beyond MAX_PATH by its full path (the unit test "
                    "SystemPath.ReachesFilesBeyondMaxPath, under wine)";
  }
  const std::string level(200, 'd');
  std::vector<int> levels{::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  std::string deep = dir_.path();
  while (deep.size() <= PATH_MAX) {
    ASSERT_EQ(::mkdirat(levels.back(), level.c_str(), 0755), 0);
    levels.push_back(::openat(levels.back(), level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(levels.back(), 0);
    deep += "/" + level;
  }
  const int here = levels.back();
  ASSERT_EQ(::symlinkat("run.txt", here, "link.txt"), 0);
  // Named from the bottom, where the path is short, and from the top, by a
  // path longer than any the kernel takes whole.
  const std::string fromTheTop = deep.substr(dir_.path().size() + 1) + "/link.txt";
  ASSERT_GT(fromTheTop.size(), static_cast<std::size_t>(PATH_MAX));
  for (const auto& [name, where] : {std::pair{std::string("link.txt"), deep},
                                    std::pair{fromTheTop, dir_.path()}}) {
    int fd = ::openat(here, "run.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, kWorkedExample.data(), kWorkedExample.size()),
              static_cast<ssize_t>(kWorkedExample.size()));
    ::close(fd);
    ToolRun result = runTool({name}, inDirectory(where));
    EXPECT_EQ(result.exitStatus, 0) << result.output.substr(0, 200);
    std::string rewritten(kWorkedExampleRewritten.size() + 1, '\0');
    fd = ::openat(here, "run.txt", O_RDONLY | O_CLOEXEC);
    rewritten.resize(static_cast<std::size_t>(::read(fd, rewritten.data(), rewritten.size())));
    ::close(fd);
    EXPECT_EQ(rewritten, kWorkedExampleRewritten) << where.size();
    struct stat link;
    ASSERT_EQ(::fstatat(here, "link.txt", &link, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
  }

  // Taken apart from the bottom, as no path reaches down there.
  ::unlinkat(here, "run.txt", 0);
  ::unlinkat(here, "link.txt", 0);
  for (std::size_t i = levels.size() - 1; i > 0; --i) {
    ::close(levels[i]);
    ::unlinkat(levels[i - 1], level.c_str(), AT_REMOVEDIR);
  }
  ::close(levels[0]);
}

}  // namespace
}  // namespace tsummary::tooltest
