#include "summary/fields.h"

#include "summary/row_values_reader.h"
#include "summary/time_reader.h"

namespace tsummary {
namespace {

constexpr char kSpace = ' ';

}  // namespace

bool isDeclaration(std::string_view line) {
  return line.find("ReactantName") != std::string_view::npos;
}

std::string_view reactantNameOf(std::string_view line) {
  std::size_t lastSpace = line.rfind(kSpace);
  return lastSpace == std::string_view::npos ? std::string_view()
                                             : line.substr(lastSpace);
}

double timeOf(std::string_view row) {
  TimeReader reader;
  reader.feed(row.substr(0, row.find(kSpace)));
  return reader.value();
}

std::size_t valuesOf(std::string_view row, std::span<std::int32_t> values) {
  RowValuesReader reader(values);
  reader.feed(row);
  return reader.finish();
}

bool isBlank(std::string_view row) {
  return row.find_first_not_of(kSpace) == std::string_view::npos;
}

}  // namespace tsummary
