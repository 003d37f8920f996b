// The reading pass and the write-back, run on real files with chunk sizes
// small enough that lines, CR LF pairs and a final Ctrl-Z straddle reads.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "summary/aligned_buffer.h"
#include "summary/input_file.h"
#include "summary/read_pass.h"
#include "summary/summary_pass.h"
#include "summary/test_directory.h"
#include "summary/test_files.h"
#include "summary/transcript_progress.h"
#include "summary/write_back.h"

namespace tsummary {
namespace {

using namespace std::string_view_literals;

class PassesTest : public testing::Test {
 protected:

  void writeFile(std::string_view bytes) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())));
  }

  // Runs both passes with `chunkSize` and returns what they reported and
  // wrote; `between` runs after the reading pass.
  struct Result {
    SummaryState state;
    std::string console, written;
    std::optional<PassFailure> failure;
  };
  template <typename Between>
  Result run(std::size_t chunkSize, Between&& between) {
    Result result{};
    InputFile input;
    EXPECT_FALSE(input.open(path_, chunkSize));
    SummaryState& state = result.state;
    TranscriptProgress progress;
    ReadOutcome read = readSummary(input, state, progress);
    result.console = progress.transcript;
    result.failure = read.failure;
    if (read.failure) return result;
    between();
    std::string outputPath = directory_ / "out";
    {
      Fd out = createForWriting(outputPath);
      EXPECT_TRUE(out.valid());
      result.failure = writeBack(
          input, read.fingerprint, [](const auto& write) { write("#S\r\n"); }, out.get());
    }
    result.written = readBack(outputPath);
    return result;
  }
  Result run(std::size_t chunkSize) {
    return run(chunkSize, [] {});
  }

  // What a reading of the whole file sees, as the write-back reads it.
  static Fingerprint wholeReading(InputFile& input) {
    const AlignedBuffer buffer(input.chunkSize());
    Fingerprint seen;
    EXPECT_EQ(input.readRange(FileRange{}, buffer, InputFile::AfterReading::keepCached, seen,
                              [](std::uint64_t, std::string_view) { return true; })
                  .code,
              0);
    return seen;
  }

  static std::string readBack(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  TestDirectory directory_{"tsummary-passes"};
  std::string path_ = directory_ / "data.txt";
};

TEST_F(PassesTest, ChunkSizeChangesNothing) {
  std::string longLine(5000, 'x');
  std::string_view inputs[] = {
      "",
      "#ReactantName A\r\n#ReactantName B\r\n0 0 20 8\r\n0.5 1 12 4\r\n1.5 2 9 7",
      "#c\n \n1 x 5\n\n   \n2 x 9\n\x1a",
      "#ReactantName A\r\r\n1\r0 x 3\r\n2 x 4 \x1a\r\x1a",
      "#ReactantName \0A\n0 \0 1\n1 x \0" "2 7\n"sv,
  };
  for (std::string_view input : inputs) {
    std::string withLongLine = std::string(input) + "\n3 " + longLine + " 6\n";
    for (std::string_view bytes : {input, std::string_view(withLongLine)}) {
      writeFile(bytes);
      Result whole = run(1 << 16);
      ASSERT_FALSE(whole.failure);
      for (std::size_t chunkSize : {1, 2, 3, 7, 100}) {
        Result pieces = run(chunkSize);
        EXPECT_EQ(pieces.console, whole.console) << chunkSize << ": " << bytes;
        EXPECT_EQ(pieces.written, whole.written) << chunkSize << ": " << bytes;
        EXPECT_FALSE(pieces.failure);
      }
    }
  }
}

// Chunks of 64 bytes are too short for the plain-row reading, so every row
// then takes the general way; the figures must not tell the difference.
TEST_F(PassesTest, PlainRowsGiveTheFiguresOfTheGeneralReading) {
  std::mt19937 random(5);
  auto number = [&random](int digits) {
    std::string text;
    for (int i = 0; i < digits; ++i) text.push_back('0' + random() % 10);
    return text;
  };
  std::string bytes = "#ReactantName A\n#ReactantName B\n#ReactantName C\n";
  for (int row = 0; row < 3000; ++row) {
    std::string line = number(3) + "." + number(1 + random() % 4) + " " +
                       number(2) + " " + number(1 + random() % 7) + " " +
                       number(1 + random() % 8) + " " +
                       number(1 + random() % 6);
    switch (random() % 16) {
      case 0: line += " 99999999 extra"; break;
      case 1: line.insert(line.rfind(' ') + 1, "-"); break;
      case 2: line += "7654321"; break;  // a value of 9 to 13 digits
      case 3: line = ""; break;
      case 4: line.insert(line.find(' '), "e-1"); break;
      case 5: line += "\r"; break;
      // A field of a lone CR, which the general reading drops: A's largest
      // value comes only from such rows.
      case 6: line = number(2) + " \r " + number(2) + " 99999999 5 5"; break;
      default: break;
    }
    bytes += line + "\n";
    // A long run of rows that are not plain: the plain-row reading gives up
    // on the rest of the chunk, which must still be read. Only these rows
    // have a value as large as B's.
    if (row == 1500) {
      for (int i = 0; i < 40; ++i) bytes += "0.5 x 1 123456789 1\n";
    }
  }
  writeFile(bytes);
  Result general = run(64);
  ASSERT_FALSE(general.failure);
  for (std::size_t chunkSize : {200, 4096, 1 << 16}) {
    Result result = run(chunkSize);
    EXPECT_EQ(result.state.maximumValues, general.state.maximumValues);
    EXPECT_EQ(result.state.lastTime, general.state.lastTime);
    EXPECT_EQ(result.state.minimumTimeDifference,
              general.state.minimumTimeDifference);
    EXPECT_EQ(result.state.maximumTimeDifference,
              general.state.maximumTimeDifference);
    EXPECT_EQ(result.console, general.console);
    EXPECT_EQ(result.written, general.written);
  }
}

TEST_F(PassesTest, WritesEveryLineBackWithCarriageReturnLineFeed) {
  writeFile("#a\n1 x 2\r\n\n2 \rx 3\x1a\n4\x1a");
  EXPECT_EQ(run(4).written, "#S\r\n#a\r\n1 x 2\r\n\r\n2 x 3\x1a\r\n4\r\n");
}

TEST_F(PassesTest, ReportsTheLineOfATimeOutOfRange) {
  struct Case {
    std::string_view bytes;
    std::uint64_t line;
  } cases[] = {
      {"#a\n#b\n0 x 1\n\n1e999 x 1\n", 5},
      {"#a\n1e400\n", 2},
      {"1.7e308 x 1\n-1.7e308 x 1\n", 2},
      {"-1e308\r\n-0.5e308\r\n1.5e308\r\n", 3},
      // Rows read the plain way count as well.
      {"#ReactantName A\n0 x 1\n1.5 x 2\n2.5 x 3\n3.5 x 4\n4.5 x 5\n5.5 x 6\n"
       "6.5 x 7\n7.5 x 8\n8.5 x 9\n9.5 x 10\n10.5 x 11\n11.5 x 12\n"
       "12.5 x 13\n1e999 x 14\n",
       15},
  };
  for (const Case& c : cases) {
    writeFile(c.bytes);
    for (std::size_t chunkSize : {3, 1 << 16}) {
      Result result = run(chunkSize);
      ASSERT_TRUE(result.failure) << c.bytes;
      EXPECT_EQ(result.failure->step, FailedStep::timeOutOfRange) << c.bytes;
      EXPECT_EQ(result.failure->lineNumber, c.line) << c.bytes;
    }
  }
}

TEST_F(PassesTest, NoticesAFileChangedBetweenThePasses) {
  const std::string original = "#ReactantName A\n0 x 1\n1 x 2\n";
  writeFile(original);
  Result appended = run(0, [this] {
    std::ofstream out(path_, std::ios::binary | std::ios::app);
    ASSERT_TRUE(out.write("2 x 3\n", 6));
  });
  ASSERT_TRUE(appended.failure);
  EXPECT_EQ(appended.failure->step, FailedStep::contentChanged);
}

// The write-back refuses to copy bytes other than those the reading pass
// saw: for an unchanged file, the reading pass's fingerprint must be the
// write-back's reading's, whether the file was read in one part or in
// several, whatever the chunks, or every rewrite would be refused.
TEST_F(PassesTest, TheReadingPassSeesWhatTheWriteBackReads) {
  const std::string padding(40, ' ');
  const std::string bytes = "#ReactantName A\n#ReactantName B\r\n0 x 1 2\n1 x 3 4" + padding +
                            "\r\n2 x 5 6\n\n3 x 7 8\n4" + padding + "x 9 1\n5 x 2 2\x1a";
  writeFile(bytes);
  std::vector<std::uint64_t> everySeventh;
  for (std::uint64_t at = 0; at < bytes.size(); at += 7) everySeventh.push_back(at);
  const std::vector<std::uint64_t> startsOf[] = {
      {}, {60}, {bytes.size() / 2}, {60, 61, 100, 140}, everySeventh, {bytes.size() + 1}};
  for (std::size_t chunkSize : {3, 16, 64, 4096}) {
    for (const std::vector<std::uint64_t>& starts : startsOf) {
      SCOPED_TRACE(testing::Message() << "chunks of " << chunkSize << ", " << starts.size()
                                      << " part starts");
      InputFile input;
      ASSERT_FALSE(input.open(path_, chunkSize));
      SummaryState state;
      SilentProgress progress;
      const ReadOutcome read = starts.empty() ? readSummary(input, state, progress)
                                              : readSummary(input, state, progress, starts);
      ASSERT_FALSE(read.failure);
      EXPECT_EQ(read.fingerprint.size, bytes.size());
      EXPECT_EQ(read.fingerprint, wholeReading(input));
      Fd out = createForWriting(directory_ / "out");
      ASSERT_TRUE(out.valid());
      EXPECT_FALSE(writeBack(
          input, read.fingerprint, [](const auto& write) { write("#S\r\n"); }, out.get()));
    }
  }
}

// File times advance in clock ticks (seconds on some file systems), so a
// same-size edit made within the tick of the last change is visible only in
// the content: any one changed byte must change what a reading saw.
TEST_F(PassesTest, AReadingTellsAnyChangedByteApart) {
  std::string bytes(100, 'a');
  auto fingerprint = [this](std::string_view content) {
    writeFile(content);
    InputFile input;
    EXPECT_FALSE(input.open(path_, 32));
    return wholeReading(input);
  };
  const Fingerprint original = fingerprint(bytes);
  EXPECT_EQ(fingerprint(bytes), original);
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::string edited = bytes;
    edited[at] = 'b';
    EXPECT_NE(fingerprint(edited), original) << "byte " << at;
  }
  // The chunks' hashes are added up, each seeded by its place: the same
  // chunks in another order are other bytes.
  const std::string first(32, 'a'), second(32, 'b');
  EXPECT_NE(fingerprint(first + second), fingerprint(second + first));
}

// A reading's fingerprint depends on the bytes alone, not on the order in
// which the processor stores a word's bytes: the figure below is the same
// on every processor the tool is built for.
TEST_F(PassesTest, AFingerprintIsTheSameOnEveryProcessor) {
  std::string bytes;
  for (int i = 0; i < 100; ++i) bytes.push_back(static_cast<char>('0' + i % 75));
  writeFile(bytes);
  InputFile input;
  ASSERT_FALSE(input.open(path_, 64));
  const Fingerprint seen = wholeReading(input);
  EXPECT_EQ(seen.size, 100u);
  EXPECT_EQ(seen.hash, 0xf92eecc6b0b8e252u) << std::hex << seen.hash;
}

}  // namespace
}  // namespace tsummary
