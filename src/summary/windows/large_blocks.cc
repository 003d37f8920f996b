// The Windows side of keepLargeBlocksApart: the process heap's threshold
// for giving a block pages of its own is fixed, whatever was freed before,
// so there is nothing to set.

#include "summary/large_blocks.h"

namespace tsummary {

void keepLargeBlocksApart() {}

}  // namespace tsummary
