#include "summary/comment_line.h"

#include <gtest/gtest.h>

#include <string>

namespace tsummary {
namespace {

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
        for (std::string_view piece :
             {std::string_view(c.line).substr(0, first),
              std::string_view(c.line).substr(first, second - first),
              std::string_view(c.line).substr(second)}) {
          if (!piece.empty()) line.feed(piece);
        }
        EXPECT_EQ(line.declaresReactant(), c.declares) << c.line << " | " << first << "," << second;
        EXPECT_EQ(line.reactantName(), c.name) << c.line << " | " << first << "," << second;
      }
    }
  }
}

}  // namespace
}  // namespace tsummary
