/*
 * Writes a pass's reports to the console and keeps no state, so the first row's line depends on
 * start, pieces and end arriving in order.
 */
#include "summary/progress.h"

#include "summary/console.h"

namespace tsummary {

void ConsoleProgress::onComment() { writeText({"Read a comment\n"}); }

void ConsoleProgress::onDataStart() { writeText({"Reading data \n"}); }

void ConsoleProgress::onFirstRowStart() { writeText({"Read "}); }

void ConsoleProgress::onFirstRowPiece(std::string_view bytes) { writeText({bytes}); }

// Adds no text of its own: it ends the line that onFirstRowStart left open.
void ConsoleProgress::onFirstRowEnd() { writeLine({}); }

void ConsoleProgress::onWritingBack() {
  writeText({"Done reading data; writing back\n"});
}

}  // namespace tsummary
