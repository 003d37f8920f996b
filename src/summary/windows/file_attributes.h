#ifndef TSUMMARY_SUMMARY_WINDOWS_FILE_ATTRIBUTES_H_
#define TSUMMARY_SUMMARY_WINDOWS_FILE_ATTRIBUTES_H_

#include <windows.h>

#include <string>

namespace tsummary::windows {

/// Gives the new file at `toPath` (open as `to`) what the original (open as
/// `from`, with READ_CONTROL) has beyond its content: its access control
/// list, so that whoever could use the file still can; its owner and group
/// where the user may set them (giving a file away takes a privilege); its
/// creation time. Returns 0, or the errno of a failure other than a refusal
/// or a file system without security.
int copyFileAttributes(HANDLE from, const std::wstring& toPath, HANDLE to);

/// The attributes (hidden, system, archive, not indexed...) the new file
/// at `toPath` must have to look like the file at `fromPath`, set on it
/// just before it takes that file's place: until then it keeps its own,
/// hidden one. Returns 0 or the Windows error.
DWORD copyShownAttributes(const std::wstring& fromPath, const std::wstring& toPath);

}  // namespace tsummary::windows

#endif  // TSUMMARY_SUMMARY_WINDOWS_FILE_ATTRIBUTES_H_
