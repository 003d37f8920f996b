#ifndef TSUMMARY_SUMMARY_POSIX_DESCRIPTOR_H_
#define TSUMMARY_SUMMARY_POSIX_DESCRIPTOR_H_

#include "summary/fd.h"

namespace tsummary::posix {

/// The file descriptor an Fd holds, as the system calls take it.
inline int descriptorOf(const Fd& fd) { return static_cast<int>(fd.get()); }

}  // namespace tsummary::posix

#endif  // TSUMMARY_SUMMARY_POSIX_DESCRIPTOR_H_
