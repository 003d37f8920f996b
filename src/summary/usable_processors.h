#ifndef TSUMMARY_SUMMARY_USABLE_PROCESSORS_H_
#define TSUMMARY_SUMMARY_USABLE_PROCESSORS_H_

namespace tsummary {

/// How many processors this process may keep busy at once: those it may
/// be scheduled on, fewer where a CPU quota holds it to less, at least 1.
/// Asks the system once; later calls give the same answer.
unsigned usableProcessors();

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_USABLE_PROCESSORS_H_
