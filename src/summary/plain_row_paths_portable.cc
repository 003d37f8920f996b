// Which plain-row readers a build for any processor but x86-64 can run: the
// portable one alone.

#include "summary/plain_row_paths.h"

namespace tsummary {

PlainRowReader plainRowReader(PlainRowPath path) {
  return path == PlainRowPath::portable ? readPlainRowsPortable : nullptr;
}

}  // namespace tsummary
