#include "summary/pass_failure.h"

namespace tsummary {

std::string failureMessage(const PassFailure& failure, std::string_view fileName) {
  std::string line;
  auto say = [&line, fileName](std::string_view before, std::string_view after) {
    line.append(before).append(fileName).append(after);
  };
  switch (failure.step) {
    case FailedStep::openForReading:
      say("Error opening ", " for reading.");
      break;
    case FailedStep::read:
      say("Error reading ", ".");
      break;
    case FailedStep::timeOutOfRange:
      say("Error reading ", ": time out of range on line ");
      line.append(std::to_string(failure.lineNumber)).append(".");
      break;
    case FailedStep::resolvePath:
    case FailedStep::openDirectory:
    case FailedStep::openForWriting:
    case FailedStep::notTheSameFile:
    case FailedStep::createTemporary:
    case FailedStep::setPermissions:
      say("Error opening ", " for writing.");
      break;
    case FailedStep::write:
    case FailedStep::flushToDisk:
    case FailedStep::contentChanged:
    case FailedStep::fileChanged:
    case FailedStep::otherWriter:
    case FailedStep::nameReplaced:
    case FailedStep::rename:
    case FailedStep::flushDirectory:
      say("Error writing ", ".");
      break;
  }
  return line;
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
    case FailedStep::setPermissions: return "setPermissions";
    case FailedStep::write: return "write";
    case FailedStep::flushToDisk: return "flushToDisk";
    case FailedStep::contentChanged: return "contentChanged";
    case FailedStep::fileChanged: return "fileChanged";
    case FailedStep::otherWriter: return "otherWriter";
    case FailedStep::nameReplaced: return "nameReplaced";
    case FailedStep::rename: return "rename";
    case FailedStep::flushDirectory: return "flushDirectory";
  }
  return "?";
}

}  // namespace tsummary
