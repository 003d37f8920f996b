#include "summary/exchange_settlement.h"

namespace tsummary {

Settlement settleExchange(const ExchangeSeen& seen) {
  // Unsure, the tool puts things back as they were; whatever then turns
  // out not to be its own is not removed (see Settlement).
  if (seen.lookFailed) return {true, !seen.writerWaitsForNew, FailedStep::lookAgain};
  // The name holds someone else's file: renamed onto the temporary name
  // before the swap, which put it at the name, or over the name since.
  // Swapped back, the original has its name again and that file is where
  // it was put; neither is the tool's to remove.
  if (!seen.newHasTheName) return {true, false, FailedStep::nameReplaced};
  // Another version was renamed over the name in the moment before the
  // swap: it gets the name back. So does the original when a writer waits
  // for it, which opened it by that name. The new file then goes, unless a
  // writer waits for it too: one of the two writers cannot find its bytes
  // under the name, and its file is kept.
  if (!seen.originalCameOut) {
    return {true, !seen.writerWaitsForNew, FailedStep::nameReplaced};
  }
  if (seen.writerWaitsForOriginal) {
    return {true, !seen.writerWaitsForNew, FailedStep::otherWriter};
  }
  // An interrupted run leaves the file as it was, as it would have a
  // moment earlier.
  if (seen.signalWaits) return {true, !seen.writerWaitsForNew, FailedStep::rename};
  // Until the original goes, the rewrite is not done: the file is put back
  // as it was.
  if (seen.originalCannotGo) return {true, !seen.writerWaitsForNew, FailedStep::rename};
  // A writer that waits for the new file opened it by its new name: it
  // writes into the file that keeps it.
  return {false, true, std::nullopt};
}

}  // namespace tsummary
