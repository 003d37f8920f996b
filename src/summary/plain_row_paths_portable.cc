// The plain-row reading of a build for any processor but x86-64: the
// portable one alone.

#include "summary/plain_row_paths.h"

namespace tsummary {

std::size_t readPlainRows(std::string_view bytes, std::span<std::int32_t> values,
                          PlainRowSink& sink) {
  return readPlainRowsPortable(bytes, values, sink);
}

std::span<const PlainRowPath> plainRowPaths() {
  static constexpr PlainRowPath kPaths[] = {{"portable", readPlainRows}};
  return kPaths;
}

}  // namespace tsummary
