/*
 * Turns Windows errors into errno values and picks out those worth another try. The two answers
 * are independent, and isMomentary has to see the Windows error itself: EBUSY, for one, covers
 * both errors that may pass and errors that it does not count as such.
 */
#include "summary/windows/system_error.h"

#include <cerrno>

namespace tsummary::windows {

// Several errors share one value, so the result cannot be turned back. Only ERROR_SUCCESS gives 0,
// which lets callers test the result as a condition.
int errnoFromError(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_ACCESS:
    case ERROR_CANNOT_MAKE:
      return EACCES;
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_INVALID_OWNER:
      return EPERM;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
      return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
      return ENOMEM;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return ENOTSUP;
    case ERROR_NO_UNICODE_TRANSLATION:
      return EILSEQ;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    default:
      // Not 0, so an error without a case of its own still counts as a failure.
      return EIO;
  }
}

// ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 is left out: the original has by then moved to its backup
// name, and the same call would not find it. A lasting access denial does count, and merely costs
// retryWhileMomentary its full 71 milliseconds of waiting.
bool isMomentary(DWORD code) {
  // A file that is open without FILE_SHARE_DELETE cannot be renamed over or
  // removed: a sharing violation, or access denied for a file whose removal
  // is already pending. ReplaceFileW gives its own names to the same.
  return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED ||
         code == ERROR_LOCK_VIOLATION || code == ERROR_UNABLE_TO_REMOVE_REPLACED ||
         code == ERROR_UNABLE_TO_MOVE_REPLACEMENT;
}

}  // namespace tsummary::windows
