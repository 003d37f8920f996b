#ifndef TSUMMARY_SUMMARY_X86_PLAIN_ROW_UNITS_H_
#define TSUMMARY_SUMMARY_X86_PLAIN_ROW_UNITS_H_

// The x86-64 readers of plain rows, one unit each, built with the flags of
// their instruction set; plain_row_paths.cc decides which may run.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "summary/plain_rows.h"

namespace tsummary {

std::size_t readPlainRowsSse2(std::string_view bytes,
                              std::span<std::int32_t> values,
                              PlainRowSink& sink);
std::size_t readPlainRowsAvx2(std::string_view bytes,
                              std::span<std::int32_t> values,
                              PlainRowSink& sink);
std::size_t readPlainRowsAvx512(std::string_view bytes,
                                std::span<std::int32_t> values,
                                PlainRowSink& sink);

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_X86_PLAIN_ROW_UNITS_H_
