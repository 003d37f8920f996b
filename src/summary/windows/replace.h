#ifndef TSUMMARY_SUMMARY_WINDOWS_REPLACE_H_
#define TSUMMARY_SUMMARY_WINDOWS_REPLACE_H_

// Putting the new content in the original's place while the original is
// still open for reading, as the pass keeps it until the end. Windows
// refuses a plain rename over an open file; two ways remain:
// - a rename with POSIX semantics (Windows 10 and later, on NTFS), which
//   replaces the name in one step, like rename() on POSIX systems;
// - ReplaceFileW, where that is not had (older systems, other file
//   systems, wine), given a backup name so that the original is at every
//   moment under its own name or under that one, never gone.

#include <windows.h>

#include <cstdint>
#include <string>

namespace tsummary::windows {

/// How a replacement ended.
struct Replaced {
  /// ERROR_SUCCESS, or why the original is still in place.
  DWORD error = ERROR_SUCCESS;
  /// Where the original now is, when it is no longer at its name: empty
  /// when it was replaced in one step, or when the replacement failed and
  /// the original is back (or still) at its name. After a success the
  /// caller removes it; after a failure it is the only copy of the
  /// original, which could not be put back.
  std::wstring originalMovedTo;
};

/// Puts the file at `replacement` in the place of the file at `target`
/// (full paths), trying again while another program holds either for a
/// moment. `backup` is a free name beside them, for the second way.
Replaced replaceFile(const std::wstring& replacement, const std::wstring& target,
                     const std::wstring& backup);

/// Removes the file at `path` if it is still the file numbered
/// `fileNumber` on the volume `device`: the check and the removal go
/// through one handle, so no other file can take the name in between. Tries
/// again while another program holds it for a moment. Returns
/// ERROR_SUCCESS, ERROR_FILE_INVALID when another file has the name (it
/// stays), or the Windows error. Allocates nothing.
DWORD removeIfStill(const wchar_t* path, std::uint64_t device, std::uint64_t fileNumber);

/// Flushes the file at `path` and what the file system keeps about it (its
/// new name included) to disk. Returns ERROR_SUCCESS or the Windows error.
DWORD flushFileAt(const std::wstring& path);

}  // namespace tsummary::windows

#endif  // TSUMMARY_SUMMARY_WINDOWS_REPLACE_H_
