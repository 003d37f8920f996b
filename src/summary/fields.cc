/*
 * Each call feeds its whole row as a single piece to a fresh reader, so nothing carries over
 * between rows.
 */
#include "summary/fields.h"

#include "summary/row_values_reader.h"
#include "summary/time_reader.h"

namespace tsummary {

double timeOf(std::string_view row) {
  RowTimeReader reader;
  reader.feed(row);
  return reader.value();
}

std::size_t valuesOf(std::string_view row, std::span<std::int32_t> values) {
  RowValuesReader reader(values);
  reader.feed(row);
  return reader.finish();
}

}  // namespace tsummary
