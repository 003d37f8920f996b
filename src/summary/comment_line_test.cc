#include "summary/comment_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "summary/line_splitter.h"

namespace tsummary {
namespace {

// A name must never be read back from a file that has none.
SystemError noReading(std::uint64_t, std::span<char>, std::size_t&) {
  ADD_FAILURE() << "a short name was read back";
  return SystemError{EIO};
}

// Every line is fed whole and in every split into two and three pieces:
// the answer must not depend on where the pieces part.
TEST(CommentLine, DeclarationAndNameWhateverThePieces) {
  struct Case {
    std::string line;
    bool declares;
    std::string name;
  } cases[] = {
      {"#ReactantName CO2", true, " CO2"},
      {"#ReactantNames: A B", true, " B"},
      {"#ReactantName Y Z", true, " Z"},
      {"#ReactantName A ", true, " "},
      {"#ReactantName", true, ""},
      {"#Reactantname A", false, " A"},
      {"#Run 7", false, " 7"},
      {"#", false, ""},
      {"# x ReactantName", true, " ReactantName"},
      {std::string("#ReactantName \0A", 16), true, std::string(" \0A", 3)},
      {"#ReactantName \xce\xb1-helix", true, " \xce\xb1-helix"},
      {std::string("#ReactantName\tA B\0C", 19), true, std::string(" B\0C", 4)},
      {"# the ReactantNames follow", true, " follow"},
      {std::string("#\0ReactantName A", 16), true, " A"},
      {"#reactantname A", false, " A"},
      {"#Reactant Name A", false, " A"},
  };
  for (const Case& c : cases) {
    for (std::size_t first = 0; first <= c.line.size(); ++first) {
      for (std::size_t second = first; second <= c.line.size(); ++second) {
        CommentLine line;
        const ChunkPlace place{c.line.data(), 0};
        for (std::string_view piece :
             {std::string_view(c.line).substr(0, first),
              std::string_view(c.line).substr(first, second - first),
              std::string_view(c.line).substr(second)}) {
          if (!piece.empty()) line.feed(piece, place);
        }
        EXPECT_EQ(line.declaresReactant(), c.declares) << c.line << " | " << first << "," << second;
        std::string name;
        EXPECT_EQ(line.takeReactantName(name, noReading).code, 0);
        EXPECT_EQ(name, c.name) << c.line << " | " << first << "," << second;
      }
    }
  }
}

// Reads a whole file's comment lines as the reading pass does: the file in
// chunks of one size, each copied into the same buffer, cut into pieces by
// the line splitter; each declaration's name taken once its line is over,
// read back from the file when it is too long to have been kept.
struct Reading {
  std::vector<std::string> names;
  int readsBack = 0;
};

Reading readComments(const std::string& file, std::size_t chunkSize) {
  struct Sink {
    void onPiece(std::string_view bytes) { line.feed(bytes, place); }
    bool onLineEnd() {
      if (line.declaresReactant()) {
        std::string name;
        EXPECT_EQ(line.takeReactantName(name, readAt).code, 0);
        // Exactly sized, but for what the allocator rounds up.
        EXPECT_LT(name.capacity(), std::max<std::size_t>(name.size() + 64, 128));
        reading.names.push_back(std::move(name));
      }
      line = CommentLine();
      return true;
    }
    CommentLine line;
    ChunkPlace place;
    ReadAt readAt;
    Reading reading;
  } sink;
  sink.readAt = [&file, &sink](std::uint64_t offset, std::span<char> buffer,
                               std::size_t& got) {
    ++sink.reading.readsBack;
    got = offset < file.size() ? std::min(buffer.size(), file.size() - offset) : 0;
    std::memcpy(buffer.data(), file.data() + offset, got);
    return SystemError{};
  };
  LineSplitter splitter;
  std::string buffer(chunkSize, '\0');
  for (std::size_t at = 0; at < file.size(); at += chunkSize) {
    const std::size_t size = std::min(chunkSize, file.size() - at);
    file.copy(buffer.data(), size, at);
    sink.place = {buffer.data(), at};
    splitter.feed(std::string_view(buffer.data(), size), sink);
  }
  splitter.finish(sink);
  return sink.reading;
}

// Where two names part, and how long each is: printing them would not do.
std::string difference(const std::string& actual, const std::string& expected) {
  auto parted = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  return "lengths " + std::to_string(actual.size()) + " and " +
         std::to_string(expected.size()) + ", parting at " +
         std::to_string(parted.first - actual.begin());
}

// Runs after the last space longer than what is kept, whether or not they
// end up as the name, with the declaration before or after them, carriage
// returns inside them and the file's last Ctrl-Z after them, read in chunks
// that cut them anywhere (the keyword and the threshold included).
TEST(CommentLine, ALongNameIsReadBackAndNothingElse) {
  constexpr std::size_t kKept = CommentLine::kLongestKeptName;
  const std::string run(3 * kKept, 'a');
  const std::string atThreshold = std::string(kKept - 2, 'b') + "c";
  const std::string overThreshold = atThreshold + "d";
  struct Case {
    std::string label, file;
    std::vector<std::string> names;
    bool readsBack;
  } cases[] = {
      {"a long run in a line that declares nothing", "#Run " + run + "\n#y ReactantName\n",
       {" ReactantName"}, false},
      {"a long run, then the name", "#ReactantName " + run + " B\n", {" B"}, false},
      {"a long run, no space after it", "#ReactantName" + run, {""}, false},
      {"the name at the threshold", "#ReactantName " + atThreshold, {" " + atThreshold}, false},
      {"the name one over it", "#ReactantName " + overThreshold + "\n",
       {" " + overThreshold}, true},
      {"the declaration at the end of the name", "#x " + run + "ReactantName\n#y\n",
       {" " + run + "ReactantName"}, true},
      {"a short name after a long one", "#ReactantName " + run + "\n#ReactantName C\r\n",
       {" " + run, " C"}, true},
      {"carriage returns in the name and after it",
       "#ReactantName \r" + run + "\r\rz\r\r\n#ReactantName \r" + run + "\r",
       {" " + run + "z", " " + run}, true},
      {"a carriage return before the space", "#ReactantName x\r " + run + "\n",
       {" " + run}, true},
      {"the file's last byte a Ctrl-Z", "#ReactantName " + run + "\x1a", {" " + run}, true},
      {"a Ctrl-Z before a line end", "#ReactantName " + run + "\x1a\n", {" " + run + "\x1a"},
       true},
      {"a Ctrl-Z before a carriage return", "#ReactantName " + run + "\x1a\r",
       {" " + run + "\x1a"}, true},
  };
  for (const Case& c : cases) {
    for (std::size_t chunkSize : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, kKept - 1,
                                  kKept + 1, c.file.size()}) {
      SCOPED_TRACE(c.label + ", chunks of " + std::to_string(chunkSize));
      Reading reading = readComments(c.file, chunkSize);
      ASSERT_EQ(reading.names.size(), c.names.size());
      for (std::size_t i = 0; i < c.names.size(); ++i) {
        EXPECT_TRUE(reading.names[i] == c.names[i]) << difference(reading.names[i], c.names[i]);
      }
      EXPECT_EQ(reading.readsBack > 0, c.readsBack) << reading.readsBack << " reads back";
    }
  }
}

}  // namespace
}  // namespace tsummary
