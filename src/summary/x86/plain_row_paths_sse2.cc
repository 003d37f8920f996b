// Which plain-row readers an x86-64 build without the wide vector units can
// run (one whose compiler cannot be trusted with them): SSE2, which every
// such processor has.

#include "summary/plain_row_paths.h"

#include "summary/x86/plain_row_units.h"

namespace tsummary {

PlainRowReader plainRowReader(PlainRowPath path) {
  switch (path) {
    case PlainRowPath::portable: return readPlainRowsPortable;
    case PlainRowPath::sse2: return readPlainRowsSse2;
    case PlainRowPath::avx2:
    case PlainRowPath::avx512: return nullptr;
  }
  return nullptr;
}

}  // namespace tsummary
