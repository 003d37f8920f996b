#ifndef TSUMMARY_SUMMARY_PLAIN_ROW_PATHS_H_
#define TSUMMARY_SUMMARY_PLAIN_ROW_PATHS_H_

// The ways of reading the plain rows (plain_rows.h) that this build has, for
// the tests, fuzzers and benchmarks that hold each against the general
// reading. The tool reads through readPlainRows alone, which the build ties
// to one of them (cmake/plain_rows.cmake). The portable reading is in every
// build, so that a build that reads otherwise still tests it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "summary/plain_rows.h"

namespace tsummary {

/// One way of reading the plain rows, with readPlainRows' contract.
struct PlainRowPath {
  const char* name;  // as the tests and benchmarks show it
  std::size_t (*readRows)(std::string_view bytes,
                          std::span<std::int32_t> values, PlainRowSink& sink);
};

/// The paths this build has; the first is the tool's own, and its readRows
/// is readPlainRows itself.
std::span<const PlainRowPath> plainRowPaths();

/// The reading that works on any processor, of either byte order.
std::size_t readPlainRowsPortable(std::string_view bytes,
                                  std::span<std::int32_t> values,
                                  PlainRowSink& sink);

/// Reads the one row starting at `row` through `path` if it is plain,
/// looking only at bytes before `end`. Returns the row's length with its
/// line end, after storing its time and values; returns 0 for a row that is
/// not plain or comes too close to `end`, leaving `time` and `values`
/// unspecified.
std::size_t readPlainRow(const PlainRowPath& path, const char* row,
                         const char* end, double& time,
                         std::span<std::int32_t> values);

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_PLAIN_ROW_PATHS_H_
