// tsummary FILE...: adds a summary block to each reactant time-series file.
// Every argument is a file name; with none, one name is read at a prompt.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "summary/console.h"
#include "summary/summary_pass.h"

namespace {

bool isWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// Reads one whitespace-delimited word, a byte at a time so that nothing
// after the word and its delimiter is taken from standard input.
std::string readTypedName() {
  std::string name;
  char c;
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (isWhitespace(c)) {
      if (name.empty()) continue;
      break;
    }
    name.push_back(c);
  }
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  using tsummary::processFile;
  using tsummary::writeLine;
  using tsummary::writeText;

  if (argc < 2) {
    writeText({"Enter the file to process: "});
    std::fflush(stdout);
    std::string fileName = readTypedName();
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
