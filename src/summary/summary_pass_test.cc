// The whole pass on real files, each failure told apart by its step and
// error, though the console shows several of them alike.

#include "summary/summary_pass.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "summary/abilities.h"
#include "summary/test_directory.h"
#include "summary/transcript_progress.h"

namespace tsummary {
namespace {

// Fixture giving each test its own directory and a progress object that records a transcript. The
// helpers resolve names through directory_ at the moment of the call, so a test may replace
// directory_ and carry on.
class SummariseFileTest : public testing::Test {
 public:
  std::string path(const std::string& name) const { return directory_ / name; }
  void write(const std::string& name, const std::string& bytes) const {
    // The unnamed stream is closed at the end of the statement, so the bytes are in the file
    // before the pass opens it. Binary mode keeps "\n" from becoming "\r\n" on Windows.
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  // Empty for anything but a regular file.
  std::string read(const std::string& name) const {
    if (!std::filesystem::is_regular_file(path(name))) return {};
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Counts entries of every kind, names beginning with a dot included, so a temporary file left
  // behind shows up here.
  std::size_t entries() const {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(directory_.path())) {
      ++count;
    }
    return count;
  }

  TestDirectory directory_{"tsummary-pass"};
  TranscriptProgress progress_;
};

// The first row's 20 and 8 stay out of the maxima, which come from the later rows: 12 for A and 7
// for B. The last time is 1.5 and the steps are 0.5 and 1.
const std::string kExample =
    "#Run 7\n#ReactantName A\n#ReactantName B\n0 0 20 8\n0.5 1 12 4\n1.5 2 9 7\n";

TEST_F(SummariseFileTest, RewritesAndReportsProgress) {
  write("run.txt", kExample);
  EXPECT_FALSE(summariseFile(path("run.txt"), progress_));
  EXPECT_EQ(progress_.transcript,
            "Read a comment\nRead a comment\nRead a comment\nReading data \n"
            "Read 0 0 20 8\nDone reading data; writing back\n");
  // 16 is the length of "#TotalTime 1.5" with its two line-end bytes.
  EXPECT_EQ(read("run.txt").substr(0, 16), "#TotalTime 1.5\r\n");
  EXPECT_EQ(entries(), 1u);
}

// Each case makes one step fail for real and checks that the pass names it,
// leaves the file as it was and leaves nothing beside it.
TEST_F(SummariseFileTest, NamesTheStepThatFailed) {
  struct Case {
    const char* what;
    std::function<void(SummariseFileTest&)> arrange;
    // Runs while the pass is under way; empty where the arranged file alone causes the failure.
    std::function<void(SummariseFileTest&)> between;
    FailedStep step;
    int error;
  } cases[] = {
      {"missing file", [](SummariseFileTest&) {}, nullptr,
       FailedStep::openForReading, ENOENT},
      {"a directory",
       [](SummariseFileTest& t) { std::filesystem::create_directory(t.path("run.txt")); },
       nullptr, FailedStep::openForReading, EINVAL},
      {"time out of range",
       [](SummariseFileTest& t) { t.write("run.txt", "0 x 1\n1e999 x 2\n"); },
       nullptr, FailedStep::timeOutOfRange, 0},
      {"bytes changed between the passes",
       [](SummariseFileTest& t) { t.write("run.txt", kExample); },
       [](SummariseFileTest& t) {
         // Offset 20 is the space before "A" in the second line. One byte is overwritten in place,
         // so the size stays the same and the comparison of contents has to notice it.
         std::fstream file(t.path("run.txt"), std::ios::in | std::ios::out | std::ios::binary);
         ASSERT_TRUE(file.seekp(20).write("9", 1));
       },
       FailedStep::contentChanged, 0},
      {"times changed between the passes",
       [](SummariseFileTest& t) { t.write("run.txt", kExample); },
       [](SummariseFileTest& t) {
         const auto modified = std::filesystem::last_write_time(t.path("run.txt"));
         // The bytes stay as they were; only the modification time differs. An earlier time counts
         // as well, since the times are compared for equality.
         std::filesystem::last_write_time(t.path("run.txt"), modified - std::chrono::hours(1));
       },
       FailedStep::fileChanged, 0},
      {"another file put in its place",
       [](SummariseFileTest& t) { t.write("run.txt", kExample); },
       [](SummariseFileTest& t) {
         // Moved away and removed rather than renamed over: Windows renames
         // nothing over a file that is open.
         t.write("other.txt", kExample);
         // The newcomer holds the same bytes, so only the file's identity gives it away. One entry
         // is added and one removed, which keeps the count at its starting value.
         std::filesystem::rename(t.path("run.txt"), t.path("moved.txt"));
         std::filesystem::rename(t.path("other.txt"), t.path("run.txt"));
         std::filesystem::remove(t.path("moved.txt"));
       },
       FailedStep::notTheSameFile, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Replaced before arrange runs, so that no case sees files of the one before.
    directory_ = TestDirectory("tsummary-pass");
    c.arrange(*this);
    // The file must end as it was, or as the other process left it.
    std::string expected = read("run.txt");
    const std::size_t entriesBefore = entries();
    TranscriptProgress progress;
    if (c.between) {
      progress.betweenThePasses = [&] {
        c.between(*this);
        // Read again because the change just made, not the arranged content, is what must survive
        // the pass.
        expected = read("run.txt");
      };
    }
    std::optional<PassFailure> failure = summariseFile(path("run.txt"), progress);
    ASSERT_TRUE(failure);
    EXPECT_EQ(stepName(failure->step), stepName(c.step));
    EXPECT_EQ(failure->error, c.error);
    // For the missing file and the directory both sides are empty; there the entry count below
    // shows whether a file was created.
    EXPECT_EQ(read("run.txt"), expected);
    EXPECT_EQ(entries(), entriesBefore);
  }
}

TEST_F(SummariseFileTest, RefusesAFileHeldOpenForWriting) {
  if (!kSeesOtherWriters) GTEST_SKIP() << "this build cannot see other writers";
  write("run.txt", kExample);
  // Append mode opens for writing without truncating, and nothing is written, so the content stays
  // kExample.
  auto simulation =
      std::make_unique<std::ofstream>(path("run.txt"), std::ios::binary | std::ios::app);
  ASSERT_TRUE(*simulation);
  std::optional<PassFailure> failure = summariseFile(path("run.txt"), progress_);
  // The writer must stay open until the pass has returned; it is closed before the file is read
  // back.
  simulation.reset();
  ASSERT_TRUE(failure);
  EXPECT_EQ(stepName(failure->step), stepName(FailedStep::otherWriter));
  EXPECT_EQ(read("run.txt"), kExample);
  EXPECT_EQ(entries(), 1u);
}

}  // namespace
}  // namespace tsummary
