#include "summary/exchange_settlement.h"

#include <gtest/gtest.h>

namespace tsummary {
namespace {

// Every combination of what can be seen after the swap, against what must
// happen: whoever acted in the moment before it keeps their change, and
// only a swap that nobody disturbed succeeds.
TEST(SettleExchange, KeepsEveryOtherPartysChange) {
  constexpr auto kNone = std::optional<FailedStep>();
  struct Case {
    // lookFailed, originalCameOut, newHasTheName, writer for original, for
    // new, signal, original cannot go
    ExchangeSeen seen;
    bool exchangeBack, removeTemporary;
    std::optional<FailedStep> failure;
  } cases[] = {
      // Undisturbed: the original goes.
      {{false, true, true, false, false}, false, true, kNone},
      // A writer came for the new file, by its new name: it keeps it.
      {{false, true, true, false, true}, false, true, kNone},
      // A writer waits for the original: it gets its name back.
      {{false, true, true, true, false}, true, true, FailedStep::otherWriter},
      // ... and one for the new file too: that file is kept as well.
      {{false, true, true, true, true}, true, false, FailedStep::otherWriter},
      // Another version came out of the swap: it gets the name back.
      {{false, false, true, false, false}, true, true, FailedStep::nameReplaced},
      {{false, false, true, true, false}, true, true, FailedStep::nameReplaced},
      {{false, false, true, false, true}, true, false, FailedStep::nameReplaced},
      {{false, false, true, true, true}, true, false, FailedStep::nameReplaced},
      // The name holds another's file (renamed onto the temporary name
      // before the swap, or over the name since): swapped back, and
      // nothing removed, whoever waits.
      {{false, true, false, false, false}, true, false, FailedStep::nameReplaced},
      {{false, true, false, false, true}, true, false, FailedStep::nameReplaced},
      {{false, true, false, true, false}, true, false, FailedStep::nameReplaced},
      {{false, false, false, false, false}, true, false, FailedStep::nameReplaced},
      {{false, false, false, true, true}, true, false, FailedStep::nameReplaced},
      // A signal ends the run: the file is left as it was, unless a writer
      // has the new file already.
      {{false, true, true, false, false, true}, true, true, FailedStep::rename},
      {{false, true, true, false, true, true}, true, false, FailedStep::rename},
      {{false, true, true, true, false, true}, true, true, FailedStep::otherWriter},
      {{false, false, true, false, false, true}, true, true, FailedStep::nameReplaced},
      {{false, true, false, false, false, true}, true, false, FailedStep::nameReplaced},
      // A look that failed: back as it was, the new file removed unless a
      // writer has it.
      {{true, false, false, false, false, false}, true, true, FailedStep::lookAgain},
      {{true, true, true, false, true, false}, true, false, FailedStep::lookAgain},
      // The original was to go and cannot: an undisturbed swap is undone,
      // and the new file goes unless a writer has it; where the name holds
      // another's file, nothing goes.
      {{false, true, true, false, false, false, true}, true, true, FailedStep::rename},
      {{false, true, true, false, true, false, true}, true, false, FailedStep::rename},
      {{false, true, false, false, false, false, true}, true, false, FailedStep::nameReplaced},
      {{false, true, false, false, true, false, true}, true, false, FailedStep::nameReplaced},
  };
  for (const Case& c : cases) {
    const Settlement settlement = settleExchange(c.seen);
    const std::string what = std::string(c.seen.lookFailed ? "look failed, " : "") +
                             "came out " + (c.seen.originalCameOut ? "1" : "0") +
                             ", named " + (c.seen.newHasTheName ? "1" : "0") +
                             ", writers " + (c.seen.writerWaitsForOriginal ? "1" : "0") +
                             (c.seen.writerWaitsForNew ? "1" : "0") + ", signal " +
                             (c.seen.signalWaits ? "1" : "0") + ", cannot go " +
                             (c.seen.originalCannotGo ? "1" : "0");
    EXPECT_EQ(settlement.exchangeBack, c.exchangeBack) << what;
    EXPECT_EQ(settlement.removeTemporary, c.removeTemporary) << what;
    EXPECT_EQ(settlement.failure, c.failure) << what;
  }
}

}  // namespace
}  // namespace tsummary
