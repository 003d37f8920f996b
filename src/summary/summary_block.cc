/*
 * Turns summary figures into "#" lines, passing each line to a callback piece by piece instead of
 * building it whole. Numbers are formatted in small stack buffers.
 */
#include "summary/summary_block.h"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <variant>

#include "summary/grammar.h"

namespace tsummary {
namespace {

// The longest value, -2147483648, takes 11 characters, so to_chars cannot run out of room.
std::string formatValue(std::int32_t value) {
  char digits[16];
  std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, end.ptr);
}

}  // namespace

std::string formatTime(double time) {
  char digits[32];
  std::to_chars_result end = std::to_chars(
      digits, digits + sizeof digits, time, std::chars_format::general, 6);
  return std::string(digits, end.ptr);
}

void writeFigure(const Figure& figure,
                 const std::function<void(std::string_view)>& write) {
  write(std::string_view(&kCommentMarker, 1));
  write(figure.keyword);
  if (figure.reactantName != nullptr) {
    write(" ");
    write(*figure.reactantName);
  }
  write(" ");
  // The type held decides the format, not the number: 0.0 is still a time.
  if (const double* time = std::get_if<double>(&figure.value)) {
    // The view points into a temporary string, gone once this statement ends.
    write(formatTime(*time));
  } else {
    write(formatValue(std::get<std::int32_t>(figure.value)));
  }
  write(kLineEnd);
}

void writeSummaryBlock(const SummaryState& state,
                       const std::function<void(std::string_view)>& write) {
  forEachFigure(state, [&write](const Figure& figure) { writeFigure(figure, write); });
}

}  // namespace tsummary
