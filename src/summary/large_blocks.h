#ifndef TSUMMARY_SUMMARY_LARGE_BLOCKS_H_
#define TSUMMARY_SUMMARY_LARGE_BLOCKS_H_

namespace tsummary {

/// Has the C library serve every large block (the read and write buffers
/// among them) from pages taken for it alone and given back when it is
/// freed, for every file of a run as for the first: what a file needs then
/// does not depend on the files before it, and under a memory limit a run
/// fails only where its failing file alone would. Call once, at start-up,
/// before the first file; nothing where the C library needs no setting for
/// it.
void keepLargeBlocksApart();

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_LARGE_BLOCKS_H_
