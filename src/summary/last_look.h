#ifndef TSUMMARY_SUMMARY_LAST_LOOK_H_
#define TSUMMARY_SUMMARY_LAST_LOOK_H_

#include <optional>

#include "summary/input_file.h"
#include "summary/pass_failure.h"
#include "summary/replacement_file.h"

namespace tsummary {

/// The last look at the original before the new content replaces it: its
/// name still denotes it (nameReplaced), it is unchanged since it was
/// opened (fileChanged), and no other process holds it open for writing
/// (otherWriter); lookAgain where a look itself fails. Comes after the slow
/// flush to disk, just before the replacement, to leave others the
/// smallest window; from here on, the input keeps watch for writers (see
/// InputFile::watchForWriters) until the replacement is settled.
std::optional<PassFailure> lastLook(InputFile& input, const ReplacementFile& output);

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_LAST_LOOK_H_
