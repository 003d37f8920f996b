#ifndef TSUMMARY_SUMMARY_BATCH_H_
#define TSUMMARY_SUMMARY_BATCH_H_

// Many files in one run: each one's outcome exactly as if they were done
// one after another, with the next files' reading, writing and flushing
// done meanwhile.

#include <cstddef>
#include <string>
#include <vector>

namespace tsummary {

/// How many files after the one in turn may be worked on ahead of it. Each
/// holds its buffers and a temporary file, so few; with the one in turn,
/// within the signal clean-up's slots.
inline constexpr std::size_t kFilesAhead = 4;

/// What a file worked on ahead may hold of its progress lines until its
/// turn.
inline constexpr std::size_t kHeldProgressBytes = 64 * 1024;

/// Summarises the files `fileNames` in order, as processFile would one
/// after another, each followed by its verdict on standard output
/// ("Processing NAME", or "Error processing NAME" after its failure), up
/// to the first failure. Returns 0, or -1 after a failure.
///
/// Work on a later file runs ahead only where it cannot be told from doing
/// the files in order: it reads the file and writes and flushes its
/// temporary file, its progress is held until its turn, and it is used
/// only if, at its turn, the name still denotes the file it read,
/// unchanged; else, or if it failed, the file is done afresh. Nothing else
/// (the last look and its watch, the replacement, the directory's flush)
/// happens before every earlier file is settled. One file, or a thread
/// that cannot be started, means one file after another and nothing
/// ahead.
int processFiles(const std::vector<std::string>& fileNames);

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_BATCH_H_
