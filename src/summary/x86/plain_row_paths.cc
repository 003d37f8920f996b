// The plain-row reading of an x86-64 build: SSE2, which every such
// processor has; the portable reading is kept for the tests.

#include "summary/plain_row_paths.h"

#include "summary/x86/plain_rows_sse2.h"

namespace tsummary {

std::size_t readPlainRows(std::string_view bytes, std::span<std::int32_t> values,
                          PlainRowSink& sink) {
  return readPlainRowsSse2(bytes, values, sink);
}

std::span<const PlainRowPath> plainRowPaths() {
  static constexpr PlainRowPath kPaths[] = {{"SSE2", readPlainRows},
                                            {"portable", readPlainRowsPortable}};
  return kPaths;
}

}  // namespace tsummary
