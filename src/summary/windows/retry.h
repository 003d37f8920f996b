#ifndef TSUMMARY_SUMMARY_WINDOWS_RETRY_H_
#define TSUMMARY_SUMMARY_WINDOWS_RETRY_H_

#include <windows.h>

#include "summary/windows/system_error.h"

namespace tsummary::windows {

/// Makes `attempt` (which returns a Windows error, or ERROR_SUCCESS) at
/// once and, while it fails for a reason that may pass by itself (see
/// isMomentary), again after 1, 10, 20 and 40 milliseconds: a virus
/// scanner or an indexer that opens a new file holds it for about that
/// long. Returns the last attempt's error.
template <typename Attempt>
DWORD retryWhileMomentary(Attempt&& attempt) {
  constexpr DWORD kWaits[] = {0, 1, 10, 20, 40};
  DWORD error = ERROR_SUCCESS;
  for (DWORD wait : kWaits) {
    if (wait != 0) ::Sleep(wait);
    error = attempt();
    if (error == ERROR_SUCCESS || !isMomentary(error)) break;
  }
  return error;
}

}  // namespace tsummary::windows

#endif  // TSUMMARY_SUMMARY_WINDOWS_RETRY_H_
