// The Windows side of the large blocks: VirtualAlloc's pages, released
// whole. The process heap's threshold for giving a block pages of its own
// is fixed, whatever was freed before, so there is nothing to set for the
// other large blocks.

#include "summary/large_blocks.h"

#include <windows.h>

namespace tsummary {

void* takeLargeBlock(std::size_t size) noexcept {
  return ::VirtualAlloc(nullptr, size == 0 ? 1 : size, MEM_RESERVE | MEM_COMMIT,
                        PAGE_READWRITE);
}

void giveBackLargeBlock(void* block, std::size_t) noexcept {
  ::VirtualFree(block, 0, MEM_RELEASE);
}

void keepLargeBlocksApart() {}

}  // namespace tsummary
