#include "summary/progress.h"

#include "summary/console.h"

namespace tsummary {

void ConsoleProgress::onComment() { writeText({"Read a comment\n"}); }

void ConsoleProgress::onDataStart() { writeText({"Reading data \n"}); }

void ConsoleProgress::onFirstRow(std::string_view row) { writeLine({"Read ", row}); }

void ConsoleProgress::onWritingBack() {
  writeText({"Done reading data; writing back\n"});
}

}  // namespace tsummary
