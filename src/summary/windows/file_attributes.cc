#include "summary/windows/file_attributes.h"

#include <aclapi.h>

#include "summary/windows/system_error.h"

namespace tsummary::windows {
namespace {

// The user may not set it, or the file system keeps no security (FAT):
// the new file goes without, as a copy would.
bool meansNotHere(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_PRIVILEGE_NOT_HELD ||
         error == ERROR_INVALID_OWNER || error == ERROR_INVALID_PRIMARY_GROUP ||
         error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
}

}  // namespace

int copyFileAttributes(HANDLE from, const std::wstring& toPath, HANDLE to) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PSID owner = nullptr, group = nullptr;
  PACL access = nullptr;
  DWORD error = ::GetSecurityInfo(
      from, SE_FILE_OBJECT,
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
      &owner, &group, &access, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return meansNotHere(error) ? 0 : errnoFromError(error);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  if (control & SE_DACL_PRESENT) {
    // Entries the original inherits from its directory, the new file
    // inherits from the same directory; the system takes only the
    // original's own entries from this list, unless the original was cut
    // off from inheriting, which the new file then is too.
    const SECURITY_INFORMATION which =
        DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED)
                                         ? PROTECTED_DACL_SECURITY_INFORMATION
                                         : UNPROTECTED_DACL_SECURITY_INFORMATION);
    error = ::SetNamedSecurityInfoW(const_cast<wchar_t*>(toPath.c_str()), SE_FILE_OBJECT,
                                    which, nullptr, nullptr, access, nullptr);
  }
  if (error == ERROR_SUCCESS || meansNotHere(error)) {
    // Without the privilege to give files away, the new file stays the
    // user's, as on any system.
    ::SetNamedSecurityInfoW(const_cast<wchar_t*>(toPath.c_str()), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, owner,
                            group, nullptr, nullptr);
    error = ERROR_SUCCESS;
  }
  ::LocalFree(descriptor);
  if (error != ERROR_SUCCESS) return errnoFromError(error);

  // Zero times and attributes mean "leave as they are".
  FILE_BASIC_INFO basic;
  if (!::GetFileInformationByHandleEx(from, FileBasicInfo, &basic, sizeof basic)) {
    return lastErrno();
  }
  FILE_BASIC_INFO created = {};
  created.CreationTime = basic.CreationTime;
  if (!::SetFileInformationByHandle(to, FileBasicInfo, &created, sizeof created)) {
    return lastErrno();
  }
  return 0;
}

DWORD copyShownAttributes(const std::wstring& fromPath, const std::wstring& toPath) {
  // What SetFileAttributesW may set; never read-only, which a file being
  // replaced cannot have.
  constexpr DWORD kSettable = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE |
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY;
  const DWORD attributes = ::GetFileAttributesW(fromPath.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ::GetLastError();
  const DWORD shown = attributes & kSettable;
  if (!::SetFileAttributesW(toPath.c_str(), shown != 0 ? shown : FILE_ATTRIBUTE_NORMAL)) {
    return ::GetLastError();
  }
  return ERROR_SUCCESS;
}

}  // namespace tsummary::windows
