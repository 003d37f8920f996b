#include "summary/summary_block.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tsummary {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

void appendLine(std::string& block, std::string_view keyword,
                std::string_view value) {
  block.append(keyword).append(value).append(kLineEnd);
}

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

std::string summaryBlockOf(const SummaryState& state) {
  std::string block;
  appendLine(block, "#TotalTime ", formatTime(state.lastTime));
  appendLine(block, "#MinimumTimeDifference ",
             formatTime(state.minimumTimeDifference));
  appendLine(block, "#MaximumTimeDifference ",
             formatTime(state.maximumTimeDifference));
  std::int32_t maximumOfAllReactants = 0;
  for (std::size_t i = 0; i < state.reactantNames.size(); ++i) {
    std::int32_t maximum = state.maximumValues[i];
    block.append("#MaximumValueOf ").append(state.reactantNames[i]);
    appendLine(block, " ", formatValue(maximum));
    if (maximum > maximumOfAllReactants) maximumOfAllReactants = maximum;
  }
  appendLine(block, "#MaximumOfAllReactants ",
             formatValue(maximumOfAllReactants));
  return block;
}

}  // namespace tsummary
