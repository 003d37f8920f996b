#include "summary/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "summary/grammar.h"

namespace tsummary {

bool openStandardStreams() {
  const int modes[] = {O_RDONLY, O_WRONLY, O_WRONLY};
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower ones are open by now, so this one is the lowest free.
    int opened = ::open("/dev/null", modes[fd]);
    if (opened == fd) continue;
    if (opened >= 0) ::close(opened);
    return false;
  }
  return true;
}

void writeText(std::initializer_list<std::string_view> parts) {
  // A closed or full standard output must not stop the work on the files,
  // so write errors here are deliberately not acted on.
  // An empty part may have no bytes at all to point to, which fwrite may
  // not be given.
  for (std::string_view part : parts) {
    if (!part.empty()) std::fwrite(part.data(), 1, part.size(), stdout);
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
