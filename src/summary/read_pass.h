#ifndef TSUMMARY_SUMMARY_READ_PASS_H_
#define TSUMMARY_SUMMARY_READ_PASS_H_

#include <cstddef>
#include <cstdint>

#include "summary/input_file.h"
#include "summary/summary_pass.h"

namespace tsummary {

/// How many bytes each read takes: large enough that system calls cost
/// nothing per row, small enough to stay in cache while it is scanned.
inline constexpr std::size_t kChunkSize = 1 << 20;

/// The chunk size for `input`: a small file gets a buffer its own size, so
/// that the many small files of a large run cost no large buffers.
std::size_t chunkSizeFor(const InputFile& input);

/// How the reading pass ended.
struct ReadOutcome {
  enum class Status { ok, readError, timeOutOfRange };
  Status status = Status::ok;
  /// With timeOutOfRange: the line, counted from 1, whose time (or whose
  /// difference to the time before) does not fit a double.
  std::uint64_t lineNumber = 0;
  /// With ok: what was read, for checking that the write-back copies the
  /// same bytes.
  Fingerprint fingerprint;
};

/// Reads `input` once from its start, collecting the reactant names from the
/// comment block and the figures from the data rows into `state`, and prints
/// the progress lines ("Read a comment", "Reading data ", "Read " and the
/// first row). Keeps no line beyond the one being looked at.
ReadOutcome readSummary(InputFile& input, SummaryState& state,
                        std::size_t chunkSize = kChunkSize);

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_READ_PASS_H_
