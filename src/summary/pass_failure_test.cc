/*
 * Checks the console lines for failed steps against text spelled out by hand, then against the
 * table they are built from. The first test compares whole lines from failureMessage and then
 * walks kFailedSteps, so that a step in the table without an expected line fails. The second takes
 * the same table through composeFailureLine and requires the joined pieces to equal
 * failureMessage's string. The last covers the sentence added when a file had to be left behind.
 */
#include "summary/pass_failure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>

namespace tsummary {
namespace {

TEST(FailureMessage, IsTheConsoleLineOfTheStepsGroup) {
  // The lines are literals, not put together from the wording constants, so a changed word in the
  // table shows up here. Cases are found by their step, so their order is free.
  struct Case {
    FailedStep step;
    const char* line;
  } cases[] = {
      {FailedStep::openForReading, "Error opening a b.txt for reading."},
      {FailedStep::foreignLink,
       "Error reading a b.txt: another user could have put a link on its way."},
      {FailedStep::foreignMount,
       "Error reading a b.txt: another user could have put a mount on its way."},
      {FailedStep::foreignSecondName,
       "Error reading a b.txt: another user could have given it a second name."},
      {FailedStep::kernelLink,
       "Error reading a b.txt: a link on its way is the kernel's, not a path."},
      {FailedStep::noNameLeft, "Error reading a b.txt: it has no name left."},
      {FailedStep::read, "Error reading a b.txt."},
      {FailedStep::timeOutOfRange, "Error reading a b.txt: time out of range on line 42."},
      {FailedStep::resolvePath, "Error opening a b.txt for writing."},
      {FailedStep::openDirectory, "Error opening a b.txt for writing."},
      {FailedStep::openForWriting, "Error opening a b.txt for writing."},
      {FailedStep::notTheSameFile,
       "Error writing a b.txt: it was replaced or moved while it was being summarised."},
      {FailedStep::createTemporary, "Error opening a b.txt for writing."},
      {FailedStep::noNewFileAllowed, "Error writing a b.txt: its directory allows no new file."},
      {FailedStep::copyAttributes, "Error opening a b.txt for writing."},
      {FailedStep::groupNotKept, "Error writing a b.txt: its group cannot be kept."},
      {FailedStep::ownerNotKept, "Error writing a b.txt: its owner cannot be kept."},
      {FailedStep::modeNotKept,
       "Error writing a b.txt: its set-user-ID or set-group-ID bit cannot be kept."},
      {FailedStep::accessListNotKept, "Error writing a b.txt: its access list cannot be kept."},
      {FailedStep::attributesNotKept,
       "Error writing a b.txt: its security attributes cannot be kept."},
      {FailedStep::write, "Error writing a b.txt."},
      {FailedStep::flushToDisk, "Error writing a b.txt."},
      {FailedStep::contentChanged,
       "Error writing a b.txt: it changed while it was being summarised."},
      {FailedStep::fileChanged,
       "Error writing a b.txt: it changed while it was being summarised."},
      {FailedStep::otherWriter,
       "Error writing a b.txt: another process has it open for writing."},
      {FailedStep::nameReplaced,
       "Error writing a b.txt: it was replaced or moved while it was being summarised."},
      {FailedStep::lookAgain, "Error writing a b.txt."},
      {FailedStep::rename, "Error writing a b.txt."},
      {FailedStep::flushDirectory, "Error writing a b.txt."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failureMessage({c.step, 5, 42}, "a b.txt"), c.line) << stepName(c.step);
  }
  // Every step of the table has its line above, and its own name.
  std::set<std::string_view> names;
  for (const StepWording& entry : kFailedSteps) {
    const auto has = [&entry](const Case& c) { return c.step == entry.step; };
    EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases), has)) << entry.name;
    // stepName uses the enum's value as an index into the table, so this holds only while the rows
    // stand in the enum's order. Were the rows of write and flushToDisk swapped,
    // stepName(FailedStep::write) would give "flushToDisk".
    EXPECT_EQ(stepName(entry.step), entry.name);
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
  }
}

// The pieces the console writes are the table's words around the name, and
// they make the same line as failureMessage, for every step.
TEST(FailureMessage, IsThePiecesOfTheTableEntry) {
  for (const StepWording& entry : kFailedSteps) {
    // A named object, since the pieces point into it and are read further down: a temporary would
    // leave them dangling.
    const PassFailure failure{entry.step, 0, 7, "left"};
    FailureLine line;
    composeFailureLine(failure, "f", line);
    EXPECT_EQ(line.parts[0], entry.before) << entry.name;
    EXPECT_EQ(line.parts[1], "f") << entry.name;
    EXPECT_EQ(line.parts[2], entry.after) << entry.name;
    std::string joined;
    // Pieces a failure has no use for stay empty views and add nothing.
    for (std::string_view part : line.parts) joined.append(part);
    EXPECT_EQ(joined, failureMessage(failure, "f")) << entry.name;
    EXPECT_TRUE(joined.ends_with(" Left beside it: left.")) << joined;
  }
}

TEST(FailureMessage, NamesTheFileItLeftBehind) {
  EXPECT_EQ(failureMessage({FailedStep::otherWriter, 0, 0, ".r.txt.tsummary-Ab12Cd34.tmp"},
                           "r.txt"),
            "Error writing r.txt: another process has it open for writing. "
            "Left beside it: .r.txt.tsummary-Ab12Cd34.tmp.");
  // Another opening and a nonzero error: the added sentence stays the same, and the error is not
  // shown.
  EXPECT_EQ(failureMessage({FailedStep::openDirectory, 1, 0, ".r.txt.tsummary-x.tmp"}, "r.txt"),
            "Error opening r.txt for writing. Left beside it: .r.txt.tsummary-x.tmp.");
}

}  // namespace
}  // namespace tsummary
