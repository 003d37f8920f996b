#include "summary/summary_pass.h"

#include <string_view>

#include "summary/console.h"
#include "summary/input_file.h"
#include "summary/read_pass.h"
#include "summary/replacement_file.h"
#include "summary/summary_block.h"
#include "summary/write_back.h"

namespace tsummary {

int processFile(std::string fileName) {
  InputFile input;
  if (!input.open(fileName)) {
    writeLine({"Error opening ", fileName, " for reading."});
    return -1;
  }

  SummaryState state;
  // Both passes must read in the same chunks to compare what they saw.
  const std::size_t chunkSize = chunkSizeFor(input);
  ReadOutcome read = readSummary(input, state, chunkSize);
  if (read.status == ReadOutcome::Status::readError) {
    writeLine({"Error reading ", fileName, "."});
    return -1;
  }
  if (read.status == ReadOutcome::Status::timeOutOfRange) {
    writeLine({"Error reading ", fileName, ": time out of range on line ",
               std::to_string(read.lineNumber), "."});
    return -1;
  }
  writeText({"Done reading data; writing back\n"});

  ReplacementFile output;
  if (!output.open(fileName, input.status())) {
    writeLine({"Error opening ", fileName, " for writing."});
    return -1;
  }
  WriteOutcome written = writeBack(input, read.fingerprint,
                                   summaryBlockOf(state), output.fd(), chunkSize);
  if (written == WriteOutcome::readError) {
    writeLine({"Error reading ", fileName, "."});
    return -1;
  }
  // The last look at the original comes after the slow flush to disk, just
  // before the rename, to leave another writer the smallest window.
  if (written != WriteOutcome::ok || !output.flushToDisk() ||
      !input.unchangedSinceOpen() || input.openForWritingElsewhere() ||
      !output.commit()) {
    writeLine({"Error writing ", fileName, "."});
    return -1;
  }
  return 0;
}

}  // namespace tsummary
