#ifndef TSUMMARY_SUMMARY_WINDOWS_SYSTEM_ERROR_H_
#define TSUMMARY_SUMMARY_WINDOWS_SYSTEM_ERROR_H_

// Failures travel through the pass as errno values, the same on every
// platform, so that a test or a reader sees "EACCES" whichever system said
// it.

#include <windows.h>

namespace tsummary::windows {

/// The errno value nearest to the Windows error `code`; EIO for one with no
/// near equivalent.
int errnoFromError(DWORD code);

/// The errno value of the calling thread's last error.
inline int lastErrno() { return errnoFromError(::GetLastError()); }

/// Whether `code` may pass by itself: another program (a virus scanner, an
/// indexer, a backup) has the file open for a moment in a way that stops a
/// rename or a removal.
bool isMomentary(DWORD code);

}  // namespace tsummary::windows

#endif  // TSUMMARY_SUMMARY_WINDOWS_SYSTEM_ERROR_H_
