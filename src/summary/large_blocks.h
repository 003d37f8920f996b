#ifndef TSUMMARY_SUMMARY_LARGE_BLOCKS_H_
#define TSUMMARY_SUMMARY_LARGE_BLOCKS_H_

#include <cstddef>

namespace tsummary {

/// `size` bytes of pages taken from the system for this block alone, on a
/// page boundary, or nullptr when the system has none. giveBackLargeBlock
/// returns them to the system at once, so that no cache of the C library's
/// (nor a heap of one thread's) keeps them from the next file. For the
/// buffers that reads fill and writes drain, and for the reading threads'
/// stacks: one call a buffer or a thread, never one a row.
void* takeLargeBlock(std::size_t size) noexcept;
/// Gives back a block that takeLargeBlock gave, of the same `size`.
void giveBackLargeBlock(void* block, std::size_t size) noexcept;

/// Has the C library serve every other large block (the per-reactant
/// figures and the names of a file with many reactants) from pages taken
/// for it alone and given back when it is freed, for every file of a run as
/// for the first: what a file needs then does not depend on the files
/// before it, and under a memory limit a run fails only where its failing
/// file alone would. Call once, at start-up, before the first file; nothing
/// where the C library needs no setting for it.
void keepLargeBlocksApart();

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_LARGE_BLOCKS_H_
