#include "summary/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "summary/number_bytes.h"

namespace tsummary {

void writeText(std::initializer_list<std::string_view> parts) {
  // A closed or full standard output must not stop the work on the files,
  // so write errors here are deliberately not acted on.
  for (std::string_view part : parts) {
    std::fwrite(part.data(), 1, part.size(), stdout);
  }
}

void writeLine(std::initializer_list<std::string_view> parts) {
  writeText(parts);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string promptForWord(std::string_view prompt) {
  writeText({prompt});
  std::fflush(stdout);
  // A byte at a time, so that nothing after the word and its delimiter is
  // taken from standard input.
  std::string word;
  char c;
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (isWhitespace(c)) {
      if (word.empty()) continue;
      break;
    }
    word.push_back(c);
  }
  return word;
}

}  // namespace tsummary
