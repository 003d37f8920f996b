#include "summary/summary_pass.h"

#include <cerrno>
#include <new>

#include "summary/console.h"
#include "summary/input_file.h"
#include "summary/last_look.h"
#include "summary/read_pass.h"
#include "summary/replacement_file.h"
#include "summary/target_file.h"
#include "summary/summary_block.h"
#include "summary/write_back.h"

namespace tsummary {
namespace {

std::optional<PassFailure> writeTemporary(const std::string& fileName, PreparedFile& prepared,
                                          const SummaryState& state,
                                          const Fingerprint& expected) {
  ReplacementFile& output = prepared.output;
  if (auto failure = output.open(fileName, prepared.input.status())) return failure;
  auto writeSummary = [&state](const std::function<void(std::string_view)>& write) {
    writeSummaryBlock(state, write);
  };
  if (auto failure = writeBack(prepared.input, expected, writeSummary, output.fd())) {
    return failure;
  }
  return output.flushToDisk();
}

}  // namespace

// Memory running out is a failure like any other, and these are the places
// where it becomes one: reported as a failure to read or to write, by the
// pass it stopped; the file left as it was, the temporary file (whose
// owner has gone by the time the exception arrives here) removed. Calls
// that ask for memory that may not be there (new (std::nothrow)) report it
// as their step's failure themselves.

std::optional<PassFailure> openForSummary(const std::string& fileName,
                                          PreparedFile& prepared) {
  try {
    if (SystemError error = prepared.input.open(fileName)) {
      return error.at(FailedStep::openForReading);
    }
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return PassFailure{FailedStep::read, ENOMEM};
  }
}

std::optional<PassFailure> prepareRewrite(const std::string& fileName,
                                          PreparedFile& prepared, Progress& progress) {
  FailedStep pass = FailedStep::read;
  try {
    SummaryState state;
    ReadOutcome read = readSummary(prepared.input, state, progress);
    if (read.failure) return read.failure;
    progress.onWritingBack();
    pass = FailedStep::write;
    return writeTemporary(fileName, prepared, state, read.fingerprint);
  } catch (const std::bad_alloc&) {
    return PassFailure{pass, ENOMEM};
  }
}

bool stillAsOpened(const std::string& fileName, const PreparedFile& prepared,
                   bool rewritePrepared) {
  try {
    FileStatus named;
    if (rewritePrepared) {
      if (prepared.output.lookAtName(named)) return false;
    } else {
      TargetFile target;
      if (findTarget(fileName, target) || lookAtTargetAfresh(target, named)) return false;
    }
    return named.sameFileAs(prepared.input.status()) && prepared.input.unchangedAt(named);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::optional<PassFailure> putInPlace(PreparedFile& prepared) {
  try {
    if (auto failure = lastLook(prepared.input, prepared.output)) return failure;
    return prepared.output.commit(prepared.input);
  } catch (const std::bad_alloc&) {
    return PassFailure{FailedStep::write, ENOMEM};
  }
}

std::optional<PassFailure> summariseFile(const std::string& fileName,
                                         Progress& progress) {
  try {
    PreparedFile prepared;
    if (auto failure = openForSummary(fileName, prepared)) return failure;
    if (auto failure = prepareRewrite(fileName, prepared, progress)) return failure;
    return putInPlace(prepared);
  } catch (const std::bad_alloc&) {
    return PassFailure{FailedStep::read, ENOMEM};
  }
}

int processFile(std::string fileName) {
  ConsoleProgress progress;
  std::optional<PassFailure> failure = summariseFile(fileName, progress);
  if (!failure) return 0;
  showFailure(*failure, fileName);
  return -1;
}

}  // namespace tsummary
