#ifndef TSUMMARY_SUMMARY_SUMMARY_PASS_H_
#define TSUMMARY_SUMMARY_SUMMARY_PASS_H_

// The summary pass: reads one reactant time-series file, works out its
// summary figures and rewrites the file with a block of "#" summary lines in
// front of its own lines.

#include <optional>
#include <string>

#include "summary/input_file.h"
#include "summary/pass_failure.h"
#include "summary/progress.h"
#include "summary/replacement_file.h"
// Callers of the pass hold its figures, a SummaryState.
#include "summary/summary_state.h"

namespace tsummary {

/// A file's rewrite in its two halves: what touches only the file read
/// and its temporary file (reading, writing and flushing the new content),
/// and what puts the new content in the original's place. The first half
/// may run ahead of the file's turn; the second never does.
struct PreparedFile {
  InputFile input;
  ReplacementFile output;
};

/// Opens the file named `fileName` for reading into `prepared`.
std::optional<PassFailure> openForSummary(const std::string& fileName,
                                          PreparedFile& prepared);

/// Reads the opened file, reporting to `progress`, and writes its new
/// content to a temporary file beside it, flushed to disk. The original
/// is neither opened for writing nor watched.
std::optional<PassFailure> prepareRewrite(const std::string& fileName,
                                          PreparedFile& prepared, Progress& progress);

/// Whether the name `fileName` still denotes the file opened in
/// `prepared`, unchanged since it was opened: the checks of the last look,
/// without its watch for writers. After openForSummary; after
/// prepareRewrite only if that succeeded.
bool stillAsOpened(const std::string& fileName, const PreparedFile& prepared,
                   bool rewritePrepared);

/// The last look, then the new content takes the original's place.
std::optional<PassFailure> putInPlace(PreparedFile& prepared);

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
