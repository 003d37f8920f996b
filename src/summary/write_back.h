#ifndef TSUMMARY_SUMMARY_WRITE_BACK_H_
#define TSUMMARY_SUMMARY_WRITE_BACK_H_

#include <functional>
#include <optional>
#include <string_view>

#include "summary/fd.h"
#include "summary/input_file.h"
#include "summary/pass_failure.h"

namespace tsummary {

/// Hands what goes in front of a file's lines to the function it is given,
/// one piece at a time: a piece need not be copied into one string with
/// the others before it is written.
using HeadWriter =
    std::function<void(const std::function<void(std::string_view)>& write)>;

/// Writes what `writeHead` hands out and then every line of `input`, each
/// ended by CR LF, to `outputFd` in large blocks. Reads `input` again from
/// its start and succeeds only if it reads exactly the bytes described by
/// `expected`, so the summary describes exactly the lines written back.
/// Fails with read, write (disk full, file too large, I/O error) or
/// contentChanged (another process changed the file).
std::optional<PassFailure> writeBack(InputFile& input, const Fingerprint& expected,
                                     const HeadWriter& writeHead, NativeHandle outputFd);

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_WRITE_BACK_H_
