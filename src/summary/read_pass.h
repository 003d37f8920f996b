#ifndef TSUMMARY_SUMMARY_READ_PASS_H_
#define TSUMMARY_SUMMARY_READ_PASS_H_

#include <optional>

#include "summary/input_file.h"
#include "summary/pass_failure.h"
#include "summary/progress.h"
#include "summary/summary_pass.h"

namespace tsummary {

/// How the reading pass ended.
struct ReadOutcome {
  /// A failed read, or a time out of range (with the line it stands on).
  std::optional<PassFailure> failure;
  /// Without a failure: what was read, for checking that the write-back
  /// copies the same bytes.
  Fingerprint fingerprint;
};

/// Reads `input` once from its start, handing the reactant names of the
/// comment block and the rows of the data region to the file's summary,
/// which it stores in `state` when nothing failed, and reports the comment
/// lines, the start of the data and the first row to `progress`. Keeps no
/// line beyond the one being looked at.
ReadOutcome readSummary(InputFile& input, SummaryState& state, Progress& progress);

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_READ_PASS_H_
