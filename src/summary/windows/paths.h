#ifndef TSUMMARY_SUMMARY_WINDOWS_PATHS_H_
#define TSUMMARY_SUMMARY_WINDOWS_PATHS_H_

// Names as the wide calls take them. Every name is made full, from the
// working directory, and given the "\\?\" prefix: such a path may be as
// long as the file system allows, beyond the 260 characters of MAX_PATH,
// and some calls (ReplaceFileW under wine) do not take relative ones.

#include <cstddef>
#include <string>
#include <string_view>

namespace tsummary::windows {

/// The full path, with the prefix, of `name` (UTF-8, relative to the
/// working directory or not). Returns 0 or the errno of the failure:
/// EILSEQ for a name that is not UTF-8, EINVAL for one that names a
/// device (NUL, CON, COM1, a pipe...) rather than a file.
int systemPath(std::string_view name, std::wstring& path);

/// Where the last component of the full path `path` begins.
std::size_t lastComponentOf(std::wstring_view path);

}  // namespace tsummary::windows

#endif  // TSUMMARY_SUMMARY_WINDOWS_PATHS_H_
