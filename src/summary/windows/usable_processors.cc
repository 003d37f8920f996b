// The Windows side of usableProcessors: the process's affinity mask.

#include "summary/usable_processors.h"

#include <windows.h>

#include <bit>
#include <cstdint>

namespace tsummary {

unsigned usableProcessors() {
  static const unsigned usable = [] {
    DWORD_PTR process = 0, system = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) || process == 0) {
      return 1u;
    }
    return static_cast<unsigned>(std::popcount(static_cast<std::uintptr_t>(process)));
  }();
  return usable;
}

}  // namespace tsummary
