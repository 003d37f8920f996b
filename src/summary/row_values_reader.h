#ifndef TSUMMARY_SUMMARY_ROW_VALUES_READER_H_
#define TSUMMARY_SUMMARY_ROW_VALUES_READER_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "summary/value_reader.h"

namespace tsummary {

/// Reads the value fields of one data row by the field rules of grammar.h,
/// fed in as many pieces as the row arrives in, keeping nothing of it but
/// the field being read: after the time and the second field, every run of
/// bytes other than a separator is a value field, read by ValueReader. A
/// row without a separator after its second field has no values.
class RowValuesReader {
 public:
  /// Stores the values in `values`, in row order; fields beyond its size
  /// are not read.
  explicit RowValuesReader(std::span<std::int32_t> values);

  /// Reads the next bytes of the row (without its line end).
  void feed(std::string_view piece);

  /// Call after the row's last piece: stores the last value, if the row
  /// ends inside one, and returns how many values were stored.
  std::size_t finish();

 private:
  // Where in the row the next byte lies. Each gap is the run of separators
  // before the field named after it.
  enum class Place { time, gapBeforeSecond, second, gapBeforeValue, value };

  std::span<std::int32_t> values_;
  std::size_t count_ = 0;
  Place place_ = Place::time;
  ValueReader field_;
};

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_ROW_VALUES_READER_H_
