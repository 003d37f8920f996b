#ifndef TSUMMARY_SUMMARY_READ_PASS_H_
#define TSUMMARY_SUMMARY_READ_PASS_H_

#include <cstdint>
#include <optional>
#include <span>

#include "summary/input_file.h"
#include "summary/pass_failure.h"
#include "summary/progress.h"
#include "summary/summary_state.h"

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
///
/// The comment block and the first row are read on the calling thread, then
/// the rest as one or more parts, whose summaries join in file order: one
/// part, on the calling thread, for a small file or a single processor; for
/// a large file, parts of about the same length on every processor the
/// process may use, up to a few (past them the pass gains nothing, and each
/// thread holds a buffer of its own), the first on the calling thread in the
/// same reading as the head. The outcome is the same however many parts
/// there are, the first failure in the file winning whatever part it stands
/// in.
ReadOutcome readSummary(InputFile& input, SummaryState& state, Progress& progress);

/// The same, with the data rows after the first read in parts that begin at
/// `partStarts`, any byte offsets in increasing order (a part holds the
/// lines that begin within it; a start within the comment block or the
/// first row is dropped), on as many threads, however small the file: for
/// tests of where parts may begin.
ReadOutcome readSummary(InputFile& input, SummaryState& state, Progress& progress,
                        std::span<const std::uint64_t> partStarts);

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_READ_PASS_H_
