#include "summary/command_line.h"

#include <windows.h>
#include <shellapi.h>

#include <iterator>
#include <new>

#include "summary/windows/wide_text.h"

namespace tsummary {

std::vector<std::string> commandLineArguments(int, char**) {
  // argv holds the names in the ANSI code page, where a name in another
  // script is lost; the command line itself is kept in UTF-16.
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  // It fails only for want of memory.
  if (arguments == nullptr) throw std::bad_alloc();
  std::vector<std::string> names;
  try {
    for (int i = 1; i < count; ++i) names.push_back(windows::utf8FromWide(arguments[i]));
  } catch (...) {
    ::LocalFree(arguments);
    throw;
  }
  ::LocalFree(arguments);
  return names;
}

std::string_view firstCommandLineArgument(int argc, char** argv) {
  if (argc < 2) return {};
  // The UTF-16 command line would need memory from the system, which has
  // just refused some; argv's ANSI text is already there, and is converted
  // into buffers of the program's own. A command line holds at most 32,767
  // UTF-16 units, each at most three bytes of UTF-8.
  static wchar_t wide[32768];
  static char utf8[3 * 32768];
  const int units =
      ::MultiByteToWideChar(CP_ACP, 0, argv[1], -1, wide, static_cast<int>(std::size(wide)));
  if (units <= 1) return {};
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide, units - 1, utf8,
                                          static_cast<int>(sizeof utf8), nullptr, nullptr);
  return {utf8, static_cast<std::size_t>(bytes > 0 ? bytes : 0)};
}

}  // namespace tsummary
