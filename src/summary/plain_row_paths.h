#ifndef TSUMMARY_SUMMARY_PLAIN_ROW_PATHS_H_
#define TSUMMARY_SUMMARY_PLAIN_ROW_PATHS_H_

// The ways the plain rows can be read (plain_rows.h), one per instruction
// set. The build decides which exist (cmake/plain_rows.cmake): vector units
// only for x86-64 built by GCC or Clang, and the wide ones only where the
// compiler can be trusted with them; the processor decides, when the tool
// runs, which of those it can use. The tests read through every one.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "summary/plain_rows.h"

namespace tsummary {

enum class PlainRowPath { portable, sse2, avx2, avx512 };

inline constexpr PlainRowPath kPlainRowPaths[] = {
    PlainRowPath::portable, PlainRowPath::sse2, PlainRowPath::avx2,
    PlainRowPath::avx512};

using PlainRowReader = std::size_t (*)(std::string_view bytes,
                                       std::span<std::int32_t> values,
                                       PlainRowSink& sink);

/// The reader of `path`, or null when this build lacks it or this processor
/// cannot run it.
PlainRowReader plainRowReader(PlainRowPath path);

/// The path's name, as the tests and benchmarks show it.
const char* plainRowPathName(PlainRowPath path);

/// The reading that works on any processor, of either byte order.
std::size_t readPlainRowsPortable(std::string_view bytes,
                                  std::span<std::int32_t> values,
                                  PlainRowSink& sink);

/// The plain time of the `length` bytes at `at`; reads at most the 17 bytes
/// from `at`. Shared by every path, compiled for the baseline processor.
bool readPlainTime(const char* at, std::size_t length, double& time);

/// Reads through `path` from now on, or again through the best path when
/// `path` is null; a hook for the tests and benchmarks, not for the tool.
void choosePlainRowReaderForTesting(PlainRowReader path);

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_PLAIN_ROW_PATHS_H_
