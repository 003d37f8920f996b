#include "summary/last_look.h"

namespace tsummary {

std::optional<PassFailure> lastLook(const InputFile& input,
                                    const ReplacementFile& output) {
  if (!input.unchangedSinceOpen()) return PassFailure{FailedStep::fileChanged};
  if (input.openForWritingElsewhere()) return PassFailure{FailedStep::otherWriter};
  if (!output.stillNamesOriginal()) return PassFailure{FailedStep::nameReplaced};
  return std::nullopt;
}

}  // namespace tsummary
