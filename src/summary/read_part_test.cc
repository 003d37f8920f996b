// The reading pass in parts, with the parts' starts placed by hand where a
// line, a CR LF pair, a field or the file's end could be cut wrongly: each
// reading must give exactly what the reading on one thread gives, its
// failure and the failure's line, its progress reports and its fingerprint.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "summary/input_file.h"
#include "summary/read_pass.h"
#include "summary/test_directory.h"
#include "summary/transcript_progress.h"

namespace tsummary {
namespace {

// Where a part begins in a case's text; the mark is not part of the file.
constexpr char kPartMark = '|';

struct Reading {
  SummaryState state;
  std::string console;
  std::optional<PassFailure> failure;
  Fingerprint fingerprint;
};

class ReadPartTest : public testing::Test {
 protected:
  // Reads `bytes` in chunks of `chunkSize`, on one thread, or in parts
  // beginning at `partStarts`.
  Reading read(std::string_view bytes, std::size_t chunkSize,
               std::optional<std::vector<std::uint64_t>> partStarts) {
    {
      std::ofstream out(path_, std::ios::binary | std::ios::trunc);
      EXPECT_TRUE(out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())));
    }
    InputFile input;
    EXPECT_FALSE(input.open(path_, chunkSize));
    Reading reading;
    TranscriptProgress progress;
    ReadOutcome outcome = partStarts
                              ? readSummary(input, reading.state, progress, *partStarts)
                              : readSummary(input, reading.state, progress);
    reading.console = progress.transcript;
    reading.failure = outcome.failure;
    if (!outcome.failure) reading.fingerprint = outcome.fingerprint;
    return reading;
  }

  // Reads the marked `text` in parts and on one thread, in chunks of
  // several sizes, and expects the same.
  void expectSameAsOneThread(std::string_view text, std::string_view what) {
    std::string bytes;
    std::vector<std::uint64_t> starts;
    for (char c : text) {
      if (c == kPartMark) {
        starts.push_back(bytes.size());
      } else {
        bytes.push_back(c);
      }
    }
    for (std::size_t chunkSize : {std::size_t{3}, std::size_t{16}, std::size_t{4096}}) {
      SCOPED_TRACE(testing::Message() << what << ", chunks of " << chunkSize);
      const Reading whole = read(bytes, chunkSize, std::nullopt);
      const Reading inParts = read(bytes, chunkSize, starts);
      EXPECT_EQ(inParts.state, whole.state);
      EXPECT_EQ(inParts.console, whole.console);
      ASSERT_EQ(inParts.failure.has_value(), whole.failure.has_value());
      if (whole.failure) {
        EXPECT_EQ(inParts.failure->step, whole.failure->step);
        EXPECT_EQ(inParts.failure->error, whole.failure->error);
        EXPECT_EQ(inParts.failure->lineNumber, whole.failure->lineNumber);
      }
      EXPECT_EQ(inParts.fingerprint, whole.fingerprint);
    }
  }

  TestDirectory directory_{"tsummary-read-part"};
  std::string path_ = directory_ / "data.txt";
};

TEST_F(ReadPartTest, APartMayBeginAnywhere) {
  constexpr std::string_view kHead = "#ReactantName A\n#ReactantName B\n0 x 1 2\n";
  struct Case {
    std::string_view what, rows;
  } cases[] = {
      {"just after a line feed", "1 x 3 4\n|2 x 5 1\n3 x 2 9\n"},
      {"between a CR and its LF", "1 x 3 4\r|\n2 x 5 1\r\n3.5 x 2 9\r\n"},
      {"inside a time", "1 x 3 4\n2.|25 x 5 1\n3 x 2 9\n"},
      {"inside a count", "1 x 3 4\n2 x 5 1|7\n3 x 2 9\n"},
      {"just before a final Ctrl-Z", "1 x 3 4\n2 x 5 1\n|\x1a"},
      {"just before a final Ctrl-Z after a row", "1 x 3 4\n2 x 5 1|\x1a"},
      {"just before a Ctrl-Z that is not the last byte", "1 x 3 4\n|\x1a\n2 x 5 1\n"},
      {"at a blank row", "1 x 3 4\n|\n  \n|\r\n2 x 5 1\n"},
      {"at a data row that starts with the comment marker", "1 x 3 4\n|#ReactantName C\n2 x 5 1\n"},
      {"at the last row, without a line feed", "1 x 3 4\n|2 x 5 1"},
      {"at the file's end", "1 x 3 4\n2 x 5 1\n|"},
      {"inside the comment block and the first row", ""},
      {"a part with no rows: two starts within one line", "1 x 3 4\n2 x 5| 1|4 7\n3 x 6 6\n"},
      {"a part with no rows: only blank lines", "1 x 3 4\n|\n\n|3 x 6 6\n"},
      {"every byte", "|1| |x| |3| |4|\n|2|.|5| |x| |5| |1|\r|\n|\n|3| |x| |2| |9|"},
      {"rows too short for some reactants", "1 x 3\n|2 x\n3 x 9 9 9\n"},
      {"a step between parts that overflows", "-1e308 x 3 4\n|1e308 x 5 1\n3 x 2 9\n"},
      {"a time that overflows at a part's start", "1 x 3 4\n|1e309 x 5 1\n3 x 2 9\n"},
      {"a failure in the first row's part and one in a later part",
       "1e308 x 3 4\n-1e308 x 5 1\n|2 x 2 9\n1e309 x 1 1\n"},
      {"a failure in an earlier part and one in a later part",
       "1 x 3 4\n|1e309 x 5 1\n2 x 2 9\n|3 x 1 1\n1e309 x 1 1\n"},
      {"a failure in a later part only", "1 x 3 4\n|2 x 5 1\n|3 x 1 1\n\n1e309 x 1 1\n"},
      {"a step that overflows after parts without rows",
       "-1e308 x 3 4\n|\n|\n|1e308 x 5 1\n"},
  };
  for (const Case& c : cases) {
    expectSameAsOneThread(std::string(kHead) + std::string(c.rows), c.what);
  }
  // Starts before the rows after the first are dropped.
  expectSameAsOneThread("|#React|antName A\n#ReactantName B\n0 x |1 2|\n1 x 3 4\n|2 x 1 1\n",
                        "starts in the head");
  // A file without reactants reads no plain rows.
  expectSameAsOneThread("0\n1 x\n|2 x\n3|\n|4\n", "without reactants");
  // A file that ends within its head leaves nothing to split.
  expectSameAsOneThread("#ReactantName A\n0 x 1|", "ending in its first row");
  expectSameAsOneThread("#React|antName A\n", "ending in its comment block");
}

// A part may be placed beyond the file's end: it has no lines and hashes
// no chunk.
TEST_F(ReadPartTest, APartMayBeginBeyondTheFilesEnd) {
  const std::string bytes = "#ReactantName A\n0 x 1\n1 x 2\n2 x 3";
  for (std::size_t chunkSize : {std::size_t{3}, std::size_t{16}, std::size_t{4096}}) {
    SCOPED_TRACE(testing::Message() << "chunks of " << chunkSize);
    const Reading whole = read(bytes, chunkSize, std::nullopt);
    const Reading inParts =
        read(bytes, chunkSize, std::vector<std::uint64_t>{bytes.size() + 1, bytes.size() + 5000});
    ASSERT_FALSE(whole.failure);
    ASSERT_FALSE(inParts.failure);
    EXPECT_EQ(inParts.state, whole.state);
    EXPECT_EQ(inParts.fingerprint, whole.fingerprint);
  }
}

// Lines longer than a chunk, so that a part's start, its line and its end
// lie in different chunks.
TEST_F(ReadPartTest, LinesLongerThanAChunk) {
  const std::string padding(40, ' ');
  const std::string text = "#ReactantName A\n0 x 1\n1 x 7" + padding + "\n2 x |3" + padding +
                           "|\n3" + padding + "|x 9\n|4 x 2\n" + padding + "|\n";
  expectSameAsOneThread(text, "long lines");
}

}  // namespace
}  // namespace tsummary
