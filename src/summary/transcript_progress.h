#ifndef TSUMMARY_SUMMARY_TRANSCRIPT_PROGRESS_H_
#define TSUMMARY_SUMMARY_TRANSCRIPT_PROGRESS_H_

// For tests: keeps a pass's progress reports as the console shows them.

#include <functional>
#include <string>
#include <string_view>

#include "summary/progress.h"

namespace tsummary {

struct TranscriptProgress final : Progress {
  void onComment() override { transcript += "Read a comment\n"; }
  void onDataStart() override { transcript += "Reading data \n"; }
  void onFirstRowStart() override { transcript += "Read "; }
  void onFirstRowPiece(std::string_view bytes) override { transcript.append(bytes); }
  void onFirstRowEnd() override { transcript += "\n"; }
  void onWritingBack() override {
    transcript += "Done reading data; writing back\n";
    if (betweenThePasses) betweenThePasses();
  }

  std::string transcript;
  /// Runs when the reading is done and the rewrite begins: where another
  /// process may change the file.
  std::function<void()> betweenThePasses;
};

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_TRANSCRIPT_PROGRESS_H_
