/*
 * Composes the console line for a failed pass from the wording table. One function fills the
 * pieces, and the other two join them into a string or write them out, so both give the same
 * words.
 */
#include "summary/pass_failure.h"

#include <charconv>
#include <iterator>

#include "summary/console.h"

namespace tsummary {

// The table is indexed by the step: an entry out of place would give a
// step another's words.
static_assert([] {
  for (std::size_t i = 0; i < std::size(kFailedSteps); ++i) {
    if (static_cast<std::size_t>(kFailedSteps[i].step) != i) return false;
  }
  // Ties the table's length to the last step; a step added after nameReplaced must be named here
  // instead.
  return static_cast<std::size_t>(FailedStep::nameReplaced) + 1 == std::size(kFailedSteps);
}());

void composeFailureLine(const PassFailure& failure, std::string_view fileName,
                        FailureLine& line) {
  const StepWording& words = wordingOf(failure.step);
  std::string_view number;
  if (failure.step == FailedStep::timeOutOfRange) {
    // One byte is kept back for the period; the longest 64-bit number has 20 digits, so 23 are
    // enough and the result needs no check.
    std::to_chars_result end =
        std::to_chars(line.number, line.number + sizeof line.number - 1, failure.lineNumber);
    *end.ptr = '.';
    number = std::string_view(line.number, static_cast<std::size_t>(end.ptr + 1 - line.number));
  }
  line.parts = {words.before, fileName, words.after, number, {}, {}, {}};
  if (!failure.leftBehind.empty()) {
    line.parts[4] = " Left beside it: ";
    line.parts[5] = failure.leftBehind;
    line.parts[6] = ".";
  }
}

std::string failureMessage(const PassFailure& failure, std::string_view fileName) {
  FailureLine line;
  composeFailureLine(failure, fileName, line);
  std::string text;
  for (std::string_view part : line.parts) text.append(part);
  return text;
}

void showFailure(const PassFailure& failure, std::string_view fileName) {
  FailureLine line;
  composeFailureLine(failure, fileName, line);
  const auto& p = line.parts;
  writeLine({p[0], p[1], p[2], p[3], p[4], p[5], p[6]});
}

}  // namespace tsummary
