#include "summary/summary_block.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tsummary {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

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

void writeSummaryBlock(const SummaryState& state,
                       const std::function<void(std::string_view)>& write) {
  auto writeLine = [&write](std::string_view keyword, std::string_view value) {
    write(keyword);
    write(value);
    write(kLineEnd);
  };
  writeLine("#TotalTime ", formatTime(state.lastTime));
  writeLine("#MinimumTimeDifference ", formatTime(state.minimumTimeDifference));
  writeLine("#MaximumTimeDifference ", formatTime(state.maximumTimeDifference));
  std::int32_t maximumOfAllReactants = 0;
  for (std::size_t i = 0; i < state.reactantNames.size(); ++i) {
    std::int32_t maximum = state.maximumValues[i];
    write("#MaximumValueOf ");
    write(state.reactantNames[i]);
    writeLine(" ", formatValue(maximum));
    if (maximum > maximumOfAllReactants) maximumOfAllReactants = maximum;
  }
  writeLine("#MaximumOfAllReactants ", formatValue(maximumOfAllReactants));
}

}  // namespace tsummary
