// The POSIX side of keepLargeBlocksApart: glibc's threshold for mapping a
// block on its own.

#include "summary/large_blocks.h"

#ifdef TSUMMARY_HAVE_M_MMAP_THRESHOLD
#include <malloc.h>
#endif

namespace tsummary {

void keepLargeBlocksApart() {
#ifdef TSUMMARY_HAVE_M_MMAP_THRESHOLD
  // glibc maps each block of 128 KiB or more on its own at first, but once
  // it frees such a block it raises the threshold to that block's size and
  // serves later ones from its heap, which keeps what it grew: a later file
  // then meets less of an address-space or data limit than the first. Any
  // threshold set by hand stops the raising; this one is the default.
  ::mallopt(M_MMAP_THRESHOLD, 128 << 10);
#endif
}

}  // namespace tsummary
