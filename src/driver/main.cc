// tsummary FILE...: adds a summary block to each reactant time-series file.
// Every argument is a file name; with none, one name is read at a prompt.

#include <string>

#include "summary/console.h"
#include "summary/signal_policy.h"
#include "summary/summary_pass.h"

int main(int argc, char** argv) {
  using tsummary::processFile;
  using tsummary::writeLine;

  tsummary::installSignalPolicy();
  if (argc < 2) {
    std::string fileName = tsummary::promptForWord("Enter the file to process: ");
    if (processFile(fileName) < 0) {
      writeLine({"Error processing ", fileName});
      return -1;
    }
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    std::string fileName = argv[i];
    if (processFile(fileName) < 0) {
      writeLine({"Error processing ", fileName});
      return -1;
    }
    writeLine({"Processing ", fileName});
  }
  return 0;
}
