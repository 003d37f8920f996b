#ifndef TSUMMARY_SUMMARY_EXCHANGE_SETTLEMENT_H_
#define TSUMMARY_SUMMARY_EXCHANGE_SETTLEMENT_H_

// What to do once the new file and the original have swapped names: the
// original now sits under the temporary name, and until that name is
// removed either can still have the file's name back. Everything others
// may have done in the moment before the swap is settled here, so that no
// one's change is lost and a run that reports success has its summary in
// the file.

#include <optional>

#include "summary/pass_failure.h"

namespace tsummary {

/// What was seen just after the swap, with every writer kept waiting.
struct ExchangeSeen {
  /// A look at one of the two names failed: what they hold is not known.
  bool lookFailed = false;
  /// The temporary name holds the file that was read, not a version
  /// someone else renamed over the name before the swap.
  bool originalCameOut = false;
  /// The name holds the new file, not one someone renamed onto the
  /// temporary name before the swap or over the name since.
  bool newHasTheName = false;
  /// Someone opened the original to write it, and waits.
  bool writerWaitsForOriginal = false;
  /// Someone opened the new file to write it, and waits.
  bool writerWaitsForNew = false;
  /// A signal that ends the run (an interrupt, say) came meanwhile, and
  /// waits until this is settled.
  bool signalWaits = false;
  /// The original, which a first settlement had the temporary name lose,
  /// cannot go (a failing disk, say): its removal failed, and this is
  /// settled again with it.
  bool originalCannotGo = false;
};

/// What to do about it.
struct Settlement {
  /// Swap the two names back: the name then holds what it held before.
  bool exchangeBack = false;
  /// Remove what the temporary name then holds (after checking once more
  /// that it is that file); otherwise it stays, and the failure names it.
  bool removeTemporary = false;
  /// Why the run fails; none when the new file keeps the name.
  std::optional<FailedStep> failure;
};

/// The decision, which doc/safety.md's table of the replacement states too.
/// One that keeps the names and removes the original is asked again should
/// the original fail to go, with originalCannotGo; that one never says to
/// remove it.
Settlement settleExchange(const ExchangeSeen& seen);

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_EXCHANGE_SETTLEMENT_H_
