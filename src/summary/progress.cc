/*
 * Turns a pass's reports into console text as they arrive, building the first row's line from a
 * lead, its pieces and a final writeLine.
 */
#include "summary/progress.h"

#include "summary/console.h"

namespace tsummary {

void ConsoleProgress::onComment() { writeText({kCommentLine}); }

void ConsoleProgress::onDataStart() { writeText({kDataStartLine}); }

void ConsoleProgress::onFirstRowStart() { writeText({kFirstRowLead}); }

void ConsoleProgress::onFirstRowPiece(std::string_view bytes) { writeText({bytes}); }

void ConsoleProgress::onFirstRowEnd() { writeLine({}); }

void ConsoleProgress::onWritingBack() {
  writeText({kWritingBackLine});
}

}  // namespace tsummary
