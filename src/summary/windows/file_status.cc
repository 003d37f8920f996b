#include "summary/windows/file_status.h"

#include "summary/windows/system_error.h"

namespace tsummary::windows {
namespace {

std::int64_t ticksOf(FILETIME time) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(time.dwHighDateTime) << 32 |
                                   time.dwLowDateTime);
}

}  // namespace

int statusOf(HANDLE handle, FileStatus& status) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(handle, &information)) return lastErrno();
  status = FileStatus{};
  status.size = static_cast<std::uint64_t>(information.nFileSizeHigh) << 32 |
                information.nFileSizeLow;
  status.device = information.dwVolumeSerialNumber;
  status.fileNumber = static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 |
                      information.nFileIndexLow;
  status.modified = ticksOf(information.ftLastWriteTime);
  // The change time moves with every change of the file's attributes or
  // security as well as its content; a file system that does not keep one
  // has only the last write to go by.
  FILE_BASIC_INFO basic;
  status.changed = ::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)
                       ? basic.ChangeTime.QuadPart
                       : status.modified;
  return 0;
}

}  // namespace tsummary::windows
