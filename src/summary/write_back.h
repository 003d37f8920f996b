#ifndef TSUMMARY_SUMMARY_WRITE_BACK_H_
#define TSUMMARY_SUMMARY_WRITE_BACK_H_

#include <cstddef>
#include <string_view>

#include "summary/input_file.h"
#include "summary/read_pass.h"

namespace tsummary {

enum class WriteOutcome {
  ok,
  readError,
  /// A write failed (disk full, file too large, I/O error).
  writeError,
  /// The file is not what the reading pass saw: another process changed it.
  changed,
};

/// Writes `summaryBlock` and then every line of `input`, each ended by
/// CR LF, to `outputFd` in large blocks. Reads `input` again from its start
/// and succeeds only if it reads exactly the bytes described by `expected`,
/// so the summary describes exactly the lines written back.
WriteOutcome writeBack(InputFile& input, const Fingerprint& expected,
                       std::string_view summaryBlock, int outputFd,
                       std::size_t chunkSize = kChunkSize);

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_WRITE_BACK_H_
