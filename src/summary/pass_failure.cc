#include "summary/pass_failure.h"

#include <charconv>

#include "summary/console.h"

namespace tsummary {

namespace {

// The words around the file's name, the line number that follows for a
// time out of range, and the file left behind: the line without a single
// allocation.
struct Wording {
  std::string_view before, after;
  char number[24] = {};
  std::size_t numberLength = 0;
  std::string_view leftBefore, left, leftAfter;
};

// What follows the name on an "Error writing" line. A refusal is not a
// failure to write: nothing went wrong, but replacing the file now would
// lose someone else's work, and the user needs to know whose move it was.
std::string_view afterWriting(FailedStep step) {
  switch (step) {
    case FailedStep::otherWriter:
      return ": another process has it open for writing.";
    case FailedStep::contentChanged:
    case FailedStep::fileChanged:
      return ": it changed while it was being summarised.";
    case FailedStep::nameReplaced:
      return ": it was replaced or moved while it was being summarised.";
    default:
      return ".";
  }
}

Wording wordingOf(const PassFailure& failure) {
  Wording wording;
  switch (failure.step) {
    case FailedStep::openForReading:
      wording.before = "Error opening ";
      wording.after = " for reading.";
      break;
    case FailedStep::read:
      wording.before = "Error reading ";
      wording.after = ".";
      break;
    case FailedStep::timeOutOfRange: {
      wording.before = "Error reading ";
      wording.after = ": time out of range on line ";
      std::to_chars_result end =
          std::to_chars(wording.number, wording.number + sizeof wording.number - 1,
                        failure.lineNumber);
      *end.ptr = '.';
      wording.numberLength = static_cast<std::size_t>(end.ptr + 1 - wording.number);
      break;
    }
    case FailedStep::resolvePath:
    case FailedStep::openDirectory:
    case FailedStep::openForWriting:
    case FailedStep::notTheSameFile:
    case FailedStep::createTemporary:
    case FailedStep::copyAttributes:
      wording.before = "Error opening ";
      wording.after = " for writing.";
      break;
    case FailedStep::write:
    case FailedStep::flushToDisk:
    case FailedStep::lookAgain:
    case FailedStep::rename:
    case FailedStep::flushDirectory:
    case FailedStep::otherWriter:
    case FailedStep::contentChanged:
    case FailedStep::fileChanged:
    case FailedStep::nameReplaced:
      wording.before = "Error writing ";
      wording.after = afterWriting(failure.step);
      break;
  }
  if (!failure.leftBehind.empty()) {
    wording.leftBefore = " Left beside it: ";
    wording.left = failure.leftBehind;
    wording.leftAfter = ".";
  }
  return wording;
}

}  // namespace

std::string failureMessage(const PassFailure& failure, std::string_view fileName) {
  Wording wording = wordingOf(failure);
  std::string line;
  line.append(wording.before).append(fileName).append(wording.after);
  line.append(wording.number, wording.numberLength);
  line.append(wording.leftBefore).append(wording.left).append(wording.leftAfter);
  return line;
}

void showFailure(const PassFailure& failure, std::string_view fileName) {
  Wording wording = wordingOf(failure);
  writeLine({wording.before, fileName, wording.after,
             std::string_view(wording.number, wording.numberLength), wording.leftBefore,
             wording.left, wording.leftAfter});
}

std::string_view stepName(FailedStep step) {
  switch (step) {
    case FailedStep::openForReading: return "openForReading";
    case FailedStep::read: return "read";
    case FailedStep::timeOutOfRange: return "timeOutOfRange";
    case FailedStep::resolvePath: return "resolvePath";
    case FailedStep::openDirectory: return "openDirectory";
    case FailedStep::openForWriting: return "openForWriting";
    case FailedStep::notTheSameFile: return "notTheSameFile";
    case FailedStep::createTemporary: return "createTemporary";
    case FailedStep::copyAttributes: return "copyAttributes";
    case FailedStep::write: return "write";
    case FailedStep::flushToDisk: return "flushToDisk";
    case FailedStep::contentChanged: return "contentChanged";
    case FailedStep::fileChanged: return "fileChanged";
    case FailedStep::otherWriter: return "otherWriter";
    case FailedStep::nameReplaced: return "nameReplaced";
    case FailedStep::lookAgain: return "lookAgain";
    case FailedStep::rename: return "rename";
    case FailedStep::flushDirectory: return "flushDirectory";
  }
  return "?";
}

}  // namespace tsummary
