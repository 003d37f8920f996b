#ifndef TSUMMARY_SUMMARY_WINDOWS_FILE_STATUS_H_
#define TSUMMARY_SUMMARY_WINDOWS_FILE_STATUS_H_

#include <windows.h>

#include "summary/file_status.h"

namespace tsummary::windows {

/// What the tool notes of the file open as `handle`: its size, its volume
/// and file index (which together tell one file from another), its last
/// write and change times in 100-nanosecond units. Windows keeps no POSIX
/// mode, owner or group: those stay 0. Returns 0 or errno.
int statusOf(HANDLE handle, FileStatus& status);

}  // namespace tsummary::windows

#endif  // TSUMMARY_SUMMARY_WINDOWS_FILE_STATUS_H_
