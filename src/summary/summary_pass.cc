#include "summary/summary_pass.h"

#include "summary/console.h"
#include "summary/input_file.h"
#include "summary/last_look.h"
#include "summary/read_pass.h"
#include "summary/replacement_file.h"
#include "summary/summary_block.h"
#include "summary/write_back.h"

namespace tsummary {

std::optional<PassFailure> summariseFile(const std::string& fileName,
                                         Progress& progress) {
  InputFile input;
  if (int error = input.open(fileName)) {
    return PassFailure{FailedStep::openForReading, error};
  }
  SummaryState state;
  ReadOutcome read = readSummary(input, state, progress);
  if (read.failure) return read.failure;
  progress.onWritingBack();

  ReplacementFile output;
  if (auto failure = output.open(fileName, input.status())) return failure;
  if (auto failure = writeBack(input, read.fingerprint, summaryBlockOf(state),
                               output.fd())) {
    return failure;
  }
  if (auto failure = output.flushToDisk()) return failure;
  if (auto failure = lastLook(input, output)) return failure;
  return output.commit();
}

int processFile(std::string fileName) {
  ConsoleProgress progress;
  if (std::optional<PassFailure> failure = summariseFile(fileName, progress)) {
    writeLine({failureMessage(*failure, fileName)});
    return -1;
  }
  return 0;
}

}  // namespace tsummary
