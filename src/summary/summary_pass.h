#ifndef TSUMMARY_SUMMARY_SUMMARY_PASS_H_
#define TSUMMARY_SUMMARY_SUMMARY_PASS_H_

// The summary pass: reads one reactant time-series file, works out its
// summary figures and rewrites the file with a block of "#" summary lines in
// front of its own lines.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "summary/pass_failure.h"
#include "summary/progress.h"

namespace tsummary {

/// The running figures of one pass. The start values are what a file with no
/// data rows reports, so they are part of the output.
struct SummaryState {
  /// One name per declaration line, in file order; each begins with the
  /// space that preceded it on its line.
  std::vector<std::string> reactantNames;
  /// The largest value seen in each reactant's column, never below 0.
  std::vector<std::int32_t> maximumValues;
  /// The time of the most recent data row.
  double lastTime = -1e9;
  /// The smallest and largest difference between consecutive row times.
  double minimumTimeDifference = 1e9;
  double maximumTimeDifference = 0.0;
};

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
