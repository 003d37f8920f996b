#ifndef TSUMMARY_SUMMARY_X86_PLAIN_ROWS_SSE2_H_
#define TSUMMARY_SUMMARY_X86_PLAIN_ROWS_SSE2_H_

// The plain-row reading with 16-byte vectors, which every x86-64 processor
// has: the tool's reading on x86-64 (plain_row_paths.cc).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "summary/plain_rows.h"

namespace tsummary {

std::size_t readPlainRowsSse2(std::string_view bytes,
                              std::span<std::int32_t> values,
                              PlainRowSink& sink);

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_X86_PLAIN_ROWS_SSE2_H_
