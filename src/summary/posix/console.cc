#include "summary/console.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "summary/grammar.h"

namespace tsummary {
namespace {

// Whether the terminal, set as `modes` says, ends a line at `c`. In
// canonical mode its own line ends (a line that Ctrl-D ends has none);
// otherwise it hands over each byte as typed, and Enter is a carriage
// return, or a line feed where the terminal turns one into the other.
bool endsALine(char c, const struct termios& modes) {
  if (c == '\n') return true;
  if ((modes.c_lflag & ICANON) == 0) return c == '\r';
  return modes.c_cc[VEOL] != _POSIX_VDISABLE && c == static_cast<char>(modes.c_cc[VEOL]);
}

// Up to `size` bytes of standard input into `bytes`: their count, 0 at the
// end of input or on an error.
std::size_t readInput(char* bytes, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, bytes, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return 0;
  }
}

}  // namespace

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
  // At a terminal the rest of the name's line is read too, so that none of
  // it stays there for whoever reads the terminal next: the shell would run
  // it as a command. In canonical mode a read never returns more than one
  // line, so the whole line is read at once; the name could not be read
  // before the line was ended anyway. Otherwise a byte at a time, so that
  // nothing after the name's ending byte is taken from a pipe or a file,
  // nor after its line's end from a terminal that hands over bytes as they
  // are typed.
  struct termios modes;
  const bool terminal = ::tcgetattr(STDIN_FILENO, &modes) == 0;
  char bytes[4096];
  const std::size_t asked = terminal && (modes.c_lflag & ICANON) != 0 ? sizeof bytes : 1;
  std::string word;
  bool ended = false;
  for (;;) {
    const std::size_t n = readInput(bytes, asked);
    if (n == 0) return word;
    for (std::size_t at = 0; at < n && !ended; ++at) {
      if (!isWhitespace(bytes[at])) {
        word.push_back(bytes[at]);
      } else {
        ended = !word.empty();
      }
    }
    if (!ended) continue;
    // A read shorter than asked for in canonical mode is a whole line.
    if (!terminal || n < asked || endsALine(bytes[n - 1], modes)) return word;
  }
}

}  // namespace tsummary
