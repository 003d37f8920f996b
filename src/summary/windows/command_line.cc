#include "summary/command_line.h"

#include <windows.h>
#include <shellapi.h>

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

}  // namespace tsummary
