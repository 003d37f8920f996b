#include "summary/console.h"

#include <cstdio>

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

}  // namespace tsummary
