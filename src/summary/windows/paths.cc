#include "summary/windows/paths.h"

#include <windows.h>

#include <cerrno>

#include "summary/windows/system_error.h"
#include "summary/windows/wide_text.h"

namespace tsummary::windows {

int systemPath(std::string_view name, std::wstring& path) {
  std::wstring wide;
  if (int error = wideFromUtf8(name, wide)) return error;
  if (wide.empty()) return ENOENT;
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()),
                                      full.data(), nullptr);
    if (length == 0) return lastErrno();
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  // The reserved names (NUL, CON, COM1...), in any directory, and
  // "\\.\pipe\..." come back as device paths. Opening one can wait or have
  // effects of its own, so it is refused by its name alone.
  if (full.starts_with(L"\\\\.\\")) return EINVAL;
  if (full.starts_with(L"\\\\?\\")) {
    path = std::move(full);
  } else if (full.starts_with(L"\\\\")) {
    path = L"\\\\?\\UNC\\" + full.substr(2);
  } else {
    path = L"\\\\?\\" + full;
  }
  return 0;
}

std::size_t lastComponentOf(std::wstring_view path) {
  std::size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring_view::npos ? 0 : separator + 1;
}

}  // namespace tsummary::windows
