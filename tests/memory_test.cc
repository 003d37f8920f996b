// What the tool holds does not grow with its input, nor with the processors
// it may use. Each test runs the tool as built, and the same tool built to
// see 128 usable processors, as a large machine shows it: the reading pass
// must not start a thread, and take a buffer, for each of them.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fault_fixture.h"

namespace tsummary::tooltest {
namespace {

class MemoryTest : public FaultTest, public ::testing::WithParamInterface<ToolBuild> {
 protected:
  void SetUp() override {
    if (std::string why = whyNotRunnable(GetParam()); !why.empty()) GTEST_SKIP() << why;
  }

  /// A run in the test's directory, of the build the test is given.
  RunOptions options() const {
    RunOptions options = inDirectory();
    options.build = GetParam();
    return options;
  }

  /// What holding `kib` KiB costs the process, in KiB: under
  /// ThreadSanitizer, each byte held has a shadow of up to five more.
  static long costKiB(long kib) { return kib * (kThreadSanitizer ? 6 : 1); }

  /// The most memory, in KiB, that a run may hold whatever its input and
  /// however many processors it may use: 16 MiB, for the program, its
  /// buffers and those of its reading threads, which are bounded in number;
  /// under ThreadSanitizer, what that costs. AddressSanitizer's runtime and
  /// shadow memory take some megabytes more, and so do a launcher's own code
  /// and translation buffers, measured with the tool it runs.
  static long mostKiB() {
    const long most = costKiB(16 << 10);
    return kAddressSanitizer || !toolLauncher().empty() ? std::max(most, 64l << 10) : most;
  }
};

// Memory does not grow with the length of a line: a row of a gigabyte (a
// sparse file, so the test costs no disk) is read in pieces. The time out
// of range after it makes the run fail before it writes anything.
TEST_P(MemoryTest, AGigabyteLineTakesNoMoreMemoryThanAShortOne) {
  const std::string head = "#ReactantName A\n0 x 1\n";
  const std::string tail = "\n1e999 x 2\n";
  constexpr off_t kLineLength = off_t{1} << 30;
  int fd = ::open(path("run.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  // The line: a gigabyte of NUL bytes, which no disk block holds.
  ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(head.size()) + kLineLength),
            static_cast<ssize_t>(tail.size()));
  ::close(fd);
  struct stat before;
  ASSERT_EQ(::stat(path("run.txt").c_str(), &before), 0);

  ToolRun run = runTool({"run.txt"}, options());
  EXPECT_EQ(run.exitStatus, 255);
  EXPECT_EQ(run.output,
            "Read a comment\nReading data \nRead 0 x 1\n"
            "Error reading run.txt: time out of range on line 4.\n"
            "Error processing run.txt\n");
  // Far from the gigabyte a held line would take.
  EXPECT_LE(run.peakMemoryKiB, mostKiB()) << "peak memory in KiB";
  struct stat after;
  ASSERT_EQ(::stat(path("run.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(listDirectory(dir_.path()), Names{"run.txt"});
}

// Bytes as stretches: each a text followed by as many NUL bytes, which a
// sparse file holds without disk.
struct Stretch {
  std::string text;
  std::uint64_t nulBytes = 0;
};
using Stretches = std::vector<Stretch>;

Stretches operator+(Stretches first, const Stretches& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

void writeStretches(const std::string& path, const Stretches& content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  off_t offset = 0;
  for (const Stretch& stretch : content) {
    ASSERT_EQ(::pwrite(fd, stretch.text.data(), stretch.text.size(), offset),
              static_cast<ssize_t>(stretch.text.size()));
    offset += static_cast<off_t>(stretch.text.size() + stretch.nulBytes);
  }
  ASSERT_EQ(::ftruncate(fd, offset), 0);
  ::close(fd);
}

// Reads the file a megabyte at a time: where it parts from `content`, if
// it does.
::testing::AssertionResult holdsStretches(const std::string& path, const Stretches& content) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ::testing::AssertionFailure() << "cannot open " << path;
  std::vector<char> got(1 << 20);
  off_t offset = 0;
  auto differs = [&](std::string_view expected) {
    ssize_t n = ::pread(fd, got.data(), expected.size(), offset);
    if (n != static_cast<ssize_t>(expected.size()) ||
        std::memcmp(got.data(), expected.data(), expected.size()) != 0) {
      return true;
    }
    offset += n;
    return false;
  };
  const std::string nulBytes(got.size(), '\0');
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  for (std::size_t i = 0; i < content.size() && result; ++i) {
    bool parted = differs(content[i].text);
    for (std::uint64_t left = content[i].nulBytes; left > 0 && !parted;) {
      const std::size_t size = std::min<std::uint64_t>(left, nulBytes.size());
      parted = differs(std::string_view(nulBytes).substr(0, size));
      left -= size;
    }
    if (parted) {
      result = ::testing::AssertionFailure()
               << "the file parts from the expected bytes in stretch " << i << ", from byte "
               << offset << " on";
    }
  }
  if (result && ::pread(fd, got.data(), 1, offset) != 0) {
    result = ::testing::AssertionFailure() << "the file goes on after byte " << offset;
  }
  ::close(fd);
  return result;
}

// A comment line is read in pieces like any other: a run of 64 MiB after its
// last space costs no memory unless the line turns out to declare it as a
// reactant's name, and a name that long is held once, exactly (a sparse
// file keeps the disk cost low). Marks at the run's start, middle and end,
// with a CR that the name leaves out, show that the name is the run's bytes.
TEST_P(MemoryTest, ALongCommentRunTakesMemoryOnlyAsAName) {
  constexpr std::uint64_t kRun = std::uint64_t{64} << 20;
  // "<" + NUL bytes + "\r|" + NUL bytes + ">", 64 MiB once the CR is dropped.
  constexpr std::uint64_t kHalf = kRun / 2 - 2;
  auto run = [](const std::string& before, const std::string& after, std::string_view cr) {
    return Stretches{{before + "<", kHalf}, {std::string(cr) + "|", kHalf}, {">" + after}};
  };
  const std::string head = "#TotalTime 1\r\n#MinimumTimeDifference 1\r\n#MaximumTimeDifference 1\r\n";
  const std::string rows = "0 x 1\n1 x 2\n";
  const std::string rewrittenRows = "0 x 1\r\n1 x 2\r\n";
  const std::string last = "#MaximumOfAllReactants 2\r\n";
  struct Case {
    std::string label;
    Stretches original, rewritten;
    bool longName;
  } cases[] = {
      {"a line that declares nothing", run("#Run ", "\n#ReactantName A\n" + rows, "\r"),
       Stretches{{head + "#MaximumValueOf  A 2\r\n" + last}} +
           run("#Run ", "\r\n#ReactantName A\r\n" + rewrittenRows, ""),
       false},
      {"a declaration with a short name after the run", run("#ReactantName ", " B\n" + rows, "\r"),
       Stretches{{head + "#MaximumValueOf  B 2\r\n" + last}} +
           run("#ReactantName ", " B\r\n" + rewrittenRows, ""),
       false},
      {"the run as a name that the declaration ends", run("#x ", "ReactantName\n" + rows, "\r"),
       run(head + "#MaximumValueOf  ", "ReactantName 2\r\n" + last, "") +
           run("#x ", "ReactantName\r\n" + rewrittenRows, ""),
       true},
      {"the run as a declared name", run("#ReactantName ", "\r\n" + rows, "\r"),
       run(head + "#MaximumValueOf  ", " 2\r\n" + last, "") +
           run("#ReactantName ", "\r\n" + rewrittenRows, ""),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    writeStretches(path("run.txt"), c.original);
    ToolRun tool = runTool({"run.txt"}, options());
    EXPECT_EQ(tool.exitStatus, 0) << tool.output;
    // The name's bytes, and under ThreadSanitizer their shadow.
    EXPECT_LE(tool.peakMemoryKiB, mostKiB() + (c.longName ? costKiB(long{kRun >> 10}) : 0))
        << "peak memory in KiB";
    EXPECT_TRUE(holdsStretches(path("run.txt"), c.rewritten));
    EXPECT_EQ(listDirectory(dir_.path()), Names{"run.txt"});
  }
}

// The text of a file of `rows` data rows of three reactants, its time
// growing by one a row, with `lineEnd` ending each line; `onText` gets it a
// piece of about a megabyte at a time, so that the whole need never be held.
template <typename OnText>
void rowsText(std::uint64_t rows, std::string_view lineEnd, OnText&& onText) {
  std::string text;
  text.append("#Run 1").append(lineEnd).append("#ReactantName A").append(lineEnd);
  text.append("#ReactantName B").append(lineEnd).append("#ReactantName C").append(lineEnd);
  for (std::uint64_t row = 0; row < rows; ++row) {
    text.append(std::to_string(row)).append(".5 ").append(std::to_string(row)).append(" ");
    text.append(std::to_string(row * 7919 % 1000000)).append(" ");
    text.append(std::to_string(row * 31 % 1000)).append(" ");
    text.append(std::to_string(row % 10)).append(lineEnd);
    if (text.size() >= (1u << 20) || row + 1 == rows) {
      onText(std::string_view(text));
      text.clear();
    }
  }
}

// Whether the file at `path` holds a summary block and then the `rows` of
// rowsText with CR LF, compared a piece at a time, so that the test process
// stays as small as its next run of the tool needs.
::testing::AssertionResult holdsSummaryAndRows(const std::string& path, std::uint64_t rows) {
  std::uint64_t rowsSize = 0;
  rowsText(rows, "\r\n", [&](std::string_view piece) { rowsSize += piece.size(); });
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ::testing::AssertionFailure() << "cannot open " << path;
  struct stat status;
  const bool sized = ::fstat(fd, &status) == 0;
  const auto size = sized ? static_cast<std::uint64_t>(status.st_size) : 0;
  const std::string_view summaryStart = "#TotalTime ";
  std::string got(summaryStart.size(), '\0');
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  if (size <= rowsSize + summaryStart.size()) {
    result = ::testing::AssertionFailure() << size << " bytes: too few for the rows and a summary";
  } else if (::pread(fd, got.data(), got.size(), 0) != static_cast<ssize_t>(got.size()) ||
             got != summaryStart) {
    result = ::testing::AssertionFailure() << "no summary block first: " << got;
  } else {
    std::uint64_t offset = size - rowsSize;
    rowsText(rows, "\r\n", [&](std::string_view piece) {
      if (!result) return;
      got.resize(piece.size());
      if (::pread(fd, got.data(), got.size(), static_cast<off_t>(offset)) !=
              static_cast<ssize_t>(got.size()) ||
          got != piece) {
        result = ::testing::AssertionFailure()
                 << "the rows part from the expected ones in the piece at byte " << offset;
      }
      offset += piece.size();
    });
  }
  ::close(fd);
  return result;
}

// A file of ordinary rows large enough to be read in many parts, more than
// the reading pass ever reads at once: its threads and their buffers stay
// within the bound, however many processors there are. The file is written
// a piece at a time: the run's peak memory counts what the test process
// held when it started the tool.
TEST_P(MemoryTest, ALargeFileOfRowsTakesNoMoreMemoryThanASmallOne) {
  // About 128 MiB.
  constexpr std::uint64_t kRows = 4'500'000;
  int fd = ::open(path("run.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  std::uint64_t size = 0;
  rowsText(kRows, "\n", [&](std::string_view piece) {
    if (::write(fd, piece.data(), piece.size()) == static_cast<ssize_t>(piece.size())) {
      size += piece.size();
    }
  });
  ::close(fd);
  ASSERT_GT(size, std::uint64_t{120} << 20);

  ToolRun run = runTool({"run.txt"}, options());
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_LE(run.peakMemoryKiB, mostKiB()) << "peak memory in KiB";
  EXPECT_TRUE(holdsSummaryAndRows(path("run.txt"), kRows));
  EXPECT_EQ(listDirectory(dir_.path()), Names{"run.txt"});
}

// Writes a file of `reactants` reactants and rows of their counts, about
// `bytes` long, a row at a time; returns its size.
std::uint64_t writeManyReactants(const std::string& path, std::size_t reactants,
                                 std::uint64_t bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  std::uint64_t size = 0;
  bool failed = false;
  auto put = [&](const std::string& text) {
    failed = failed || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size());
    size += text.size();
  };
  std::string text = "#Run 1\n";
  for (std::size_t i = 0; i < reactants; ++i) {
    text.append("#ReactantName S").append(std::to_string(i)).append("\n");
  }
  put(text);
  std::uint64_t row = 0;
  while (size < bytes && !failed) {
    text = std::to_string(row) + ".5 " + std::to_string(row);
    for (std::size_t i = 0; i < reactants; ++i) {
      text.append(" ").append(std::to_string((row * 31 + i * 7) % 1000));
    }
    put(text.append("\n"));
    ++row;
  }
  ::close(fd);
  return failed ? 0 : size;
}

// Whether the files at `path` and `other` hold the same bytes, compared a
// megabyte at a time.
::testing::AssertionResult sameFiles(const std::string& path, const std::string& other) {
  int fds[2] = {::open(path.c_str(), O_RDONLY | O_CLOEXEC),
                ::open(other.c_str(), O_RDONLY | O_CLOEXEC)};
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  std::vector<char> got[2] = {std::vector<char>(1 << 20), std::vector<char>(1 << 20)};
  for (std::uint64_t offset = 0; result;) {
    ssize_t n[2];
    for (int i = 0; i < 2; ++i) n[i] = ::read(fds[i], got[i].data(), got[i].size());
    if (n[0] < 0 || n[0] != n[1] ||
        std::memcmp(got[0].data(), got[1].data(), static_cast<std::size_t>(n[0])) != 0) {
      result = ::testing::AssertionFailure() << "they part within the megabyte at " << offset;
    }
    if (n[0] <= 0) break;
    offset += static_cast<std::uint64_t>(n[0]);
  }
  for (int fd : fds) ::close(fd);
  return result;
}

// A file of many reactants, large enough for the most parts: each part holds
// figures for every reactant, so on many processors the tool may hold more
// than on one only by a bound that does not grow with them: the later
// parts' figures (8 MiB together) and, for each of the 9 threads beyond
// the first, a buffer and a stack. The figures are those of one thread.
TEST_P(MemoryTest, ManyReactantsTakeNoMoreMemoryOnManyProcessorsThanABoundMore) {
  constexpr std::size_t kReactants = 200'000;
  constexpr std::uint64_t kBytes = std::uint64_t{70} << 20;
  ASSERT_GE(writeManyReactants(path("run.txt"), kReactants, kBytes), kBytes);
  RunOptions onOne = inDirectory();
  onOne.processors = 1;
  ToolRun alone = runTool({"run.txt"}, onOne);
  ASSERT_EQ(alone.exitStatus, 0) << alone.output;
  ASSERT_EQ(::rename(path("run.txt").c_str(), path("alone.txt").c_str()), 0);

  ASSERT_GE(writeManyReactants(path("run.txt"), kReactants, kBytes), kBytes);
  ToolRun run = runTool({"run.txt"}, options());
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  constexpr long kBoundKiB = (8 << 10) + 9 * ((1 << 10) + 256);
  // AddressSanitizer's runtime, and a launcher, hold megabytes of their own
  // for each thread.
  const long boundKiB =
      costKiB(kBoundKiB) + (kAddressSanitizer || !toolLauncher().empty() ? 9 * (8l << 10) : 0);
  EXPECT_LE(run.peakMemoryKiB - alone.peakMemoryKiB, boundKiB)
      << "peak memory in KiB: " << run.peakMemoryKiB << " against " << alone.peakMemoryKiB
      << " on one processor";
  EXPECT_TRUE(sameFiles(path("run.txt"), path("alone.txt")));
  EXPECT_EQ(listDirectory(dir_.path()), (Names{"alone.txt", "run.txt"}));
}

INSTANTIATE_FOR_EVERY_TOOL_BUILD(MemoryTest);

}  // namespace
}  // namespace tsummary::tooltest
