// tsummary FILE...: adds a summary block to each reactant time-series file.
// Every argument is a file name; with none, one name is read at a prompt.

#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "summary/command_line.h"
#include "summary/console.h"
#include "summary/large_blocks.h"
#include "summary/memory_reserve.h"
#include "summary/signal_policy.h"
#include "summary/summary_pass.h"

namespace {

// The pass reports its own failures, memory running out among them; the
// copy of the name handed to it may itself find no memory.
int summarise(std::string_view fileName) {
  try {
    return tsummary::processFile(std::string(fileName));
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  using tsummary::writeLine;

  // Before any file is opened, so that none can take the place of a
  // standard stream that the caller closed.
  if (!tsummary::openStandardStreams()) {
    writeLine({"Error processing ", tsummary::firstCommandLineArgument(argc, argv)});
    return -1;
  }
  tsummary::installSignalPolicy();
  // Each file's large buffers are taken as the first file's are, so that
  // a run needs no more memory for a later file than that file alone.
  tsummary::keepLargeBlocksApart();
  // Memory running out before the names are had fails the run at once, as
  // a failure of the first file would, and before any file is touched.
  if (!tsummary::installMemoryReserve()) {
    writeLine({"Error processing ", tsummary::firstCommandLineArgument(argc, argv)});
    return -1;
  }
  std::vector<std::string> fileNames;
  try {
    fileNames = tsummary::commandLineArguments(argc, argv);
  } catch (const std::bad_alloc&) {
    writeLine({"Error processing ", tsummary::firstCommandLineArgument(argc, argv)});
    return -1;
  }
  if (fileNames.empty()) {
    std::string fileName;
    try {
      fileName = tsummary::promptForWord("Enter the file to process: ");
    } catch (const std::bad_alloc&) {
      writeLine({"Error processing "});
      return -1;
    }
    if (summarise(fileName) < 0) {
      writeLine({"Error processing ", fileName});
      return -1;
    }
    return 0;
  }
  for (std::string_view fileName : fileNames) {
    if (summarise(fileName) < 0) {
      writeLine({"Error processing ", fileName});
      return -1;
    }
    writeLine({"Processing ", fileName});
  }
  return 0;
}
