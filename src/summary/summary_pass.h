#ifndef TSUMMARY_SUMMARY_SUMMARY_PASS_H_
#define TSUMMARY_SUMMARY_SUMMARY_PASS_H_

// The summary pass: reads one reactant time-series file, works out its
// summary figures and rewrites the file with a block of "#" summary lines in
// front of its own lines.

#include <optional>
#include <string>

#include "summary/pass_failure.h"
#include "summary/progress.h"
// Callers of the pass hold its figures, a SummaryState.
#include "summary/summary_state.h"

namespace tsummary {

/// Summarises the file named `fileName` and rewrites it with the summary in
/// front, reporting its progress to `progress`. On failure, says which step
/// failed and why; the file is then exactly as it was, except after
/// flushDirectory (the new content is in place, its rename maybe not yet on
/// disk).
std::optional<PassFailure> summariseFile(const std::string& fileName,
                                         Progress& progress);

/// summariseFile with its progress and its failure shown on standard
/// output. Returns 0 on success and -1 on failure. Expects the signal
/// policy to be installed (installSignalPolicy).
int processFile(std::string fileName);

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_SUMMARY_PASS_H_
