/*
 * Opens a file for writing, emptied if it already exists; a path that cannot be converted yields a
 * default Fd and creates nothing.
 */
#include "summary/test_files.h"

#include "summary/windows/handle.h"
#include "summary/windows/paths.h"

namespace tsummary {

Fd createForWriting(const std::string& path) {
  std::wstring name;
  if (windows::systemPath(path, name) != 0) return Fd();
  return windows::owning(::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace tsummary
