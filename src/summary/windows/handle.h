#ifndef TSUMMARY_SUMMARY_WINDOWS_HANDLE_H_
#define TSUMMARY_SUMMARY_WINDOWS_HANDLE_H_

#include <windows.h>

#include "summary/fd.h"

namespace tsummary::windows {

/// The handle a NativeHandle holds, as the system's calls take it.
inline HANDLE handleOf(NativeHandle native) { return reinterpret_cast<HANDLE>(native); }
inline HANDLE handleOf(const Fd& fd) { return handleOf(fd.get()); }

/// An Fd that owns `handle`. INVALID_HANDLE_VALUE, what a failed open
/// returns, is -1 and so gives none.
inline Fd owning(HANDLE handle) { return Fd(reinterpret_cast<NativeHandle>(handle)); }

}  // namespace tsummary::windows

#endif  // TSUMMARY_SUMMARY_WINDOWS_HANDLE_H_
