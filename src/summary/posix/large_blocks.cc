// The POSIX side of the large blocks: anonymous mappings of their own, and
// glibc's threshold for mapping a block on its own.

#include "summary/large_blocks.h"

#include <sys/mman.h>

#ifdef TSUMMARY_HAVE_M_MMAP_THRESHOLD
#include <malloc.h>
#endif

namespace tsummary {

void* takeLargeBlock(std::size_t size) noexcept {
  // A mapping of no bytes is refused; a block of none still needs an
  // address of its own.
  void* block = ::mmap(nullptr, size == 0 ? 1 : size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

void giveBackLargeBlock(void* block, std::size_t size) noexcept {
  ::munmap(block, size == 0 ? 1 : size);
}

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
