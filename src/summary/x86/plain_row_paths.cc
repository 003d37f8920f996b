// Which plain-row readers an x86-64 build built with the wide vector units
// can run: SSE2 always, the wider ones as the processor says.

#include "summary/plain_row_paths.h"

#include "summary/x86/plain_row_units.h"

namespace tsummary {

PlainRowReader plainRowReader(PlainRowPath path) {
  switch (path) {
    case PlainRowPath::portable:
      return readPlainRowsPortable;
    case PlainRowPath::sse2:
      return readPlainRowsSse2;
    case PlainRowPath::avx2:
      return __builtin_cpu_supports("avx2") ? readPlainRowsAvx2 : nullptr;
    case PlainRowPath::avx512:
      return __builtin_cpu_supports("avx512f") &&
                     __builtin_cpu_supports("avx512bw") &&
                     __builtin_cpu_supports("avx512vl")
                 ? readPlainRowsAvx512
                 : nullptr;
  }
  return nullptr;
}

}  // namespace tsummary
