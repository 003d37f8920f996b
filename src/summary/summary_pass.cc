#include "summary/summary_pass.h"

#include <cerrno>
#include <new>

#include "summary/console.h"
#include "summary/input_file.h"
#include "summary/last_look.h"
#include "summary/read_pass.h"
#include "summary/replacement_file.h"
#include "summary/summary_block.h"
#include "summary/write_back.h"

namespace tsummary {
namespace {

std::optional<PassFailure> rewrite(const std::string& fileName, InputFile& input,
                                   const SummaryState& state, const Fingerprint& expected,
                                   ReplacementFile& output) {
  if (auto failure = output.open(fileName, input.status())) return failure;
  auto writeSummary = [&state](const std::function<void(std::string_view)>& write) {
    writeSummaryBlock(state, write);
  };
  if (auto failure = writeBack(input, expected, writeSummary, output.fd())) {
    return failure;
  }
  if (auto failure = output.flushToDisk()) return failure;
  if (auto failure = lastLook(input, output)) return failure;
  return output.commit(input);
}

}  // namespace

std::optional<PassFailure> summariseFile(const std::string& fileName,
                                         Progress& progress) {
  InputFile input;
  SummaryState state;
  // Memory running out is a failure like any other, and this is the one
  // place where it becomes one: reported as a failure to read or to write,
  // by the pass it stopped; the file left as it was. Calls that ask for
  // memory that may not be there (new (std::nothrow)) report it as their
  // step's failure themselves.
  FailedStep pass = FailedStep::read;
  // Outlives the work, so that whatever stopped it, the temporary file is
  // removed, or named by the failure where it cannot be.
  ReplacementFile output;
  std::optional<PassFailure> failure;
  try {
    if ((failure = input.open(fileName))) return failure;
    ReadOutcome read = readSummary(input, state, progress);
    if (read.failure) return read.failure;
    progress.onWritingBack();
    pass = FailedStep::write;
    failure = rewrite(fileName, input, state, read.fingerprint, output);
  } catch (const std::bad_alloc&) {
    failure = PassFailure{pass, ENOMEM};
  }
  if (failure) output.abandon(*failure);
  return failure;
}

int processFile(std::string fileName) {
  ConsoleProgress progress;
  std::optional<PassFailure> failure = summariseFile(fileName, progress);
  if (!failure) return 0;
  showFailure(*failure, fileName);
  return -1;
}

}  // namespace tsummary
