#ifndef TSUMMARY_SUMMARY_FIELDS_H_
#define TSUMMARY_SUMMARY_FIELDS_H_

// Reads a data row of a time-series file by the field rules of grammar.h (a
// comment line: comment_line.h). timeOf and valuesOf read a whole row
// through RowTimeReader and RowValuesReader, which also take a row in
// pieces.

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string_view>

#include "summary/grammar.h"
#include "summary/time_reader.h"

namespace tsummary {

/// Reads the time of a data row fed in as many pieces as it arrives in: the
/// row's bytes up to its first separator (all of it without one), read by
/// TimeReader.
class RowTimeReader {
 public:
  /// Starts on a new row. Cheaper than a new reader, whose kept digits
  /// would all be cleared.
  void restart() {
    new (&time_) TimeReader;
    done_ = false;
  }

  void feed(std::string_view piece) {
    if (done_) return;
    std::size_t separator = findSeparator(piece);
    time_.feed(piece.substr(0, separator));
    done_ = separator != std::string_view::npos;
  }
  double value() const { return time_.value(); }

 private:
  TimeReader time_;
  bool done_ = false;
};

/// The time of a data row: its bytes up to the first separator, read as an
/// optional sign, decimal digits with at most one '.', and an optional
/// exponent, after skipping the white space the grammar skips. Reading
/// stops at the first byte that cannot continue the number; no digits give
/// 0 (-0 after a '-'). The result is correctly rounded; a value too small
/// for a double becomes 0 or a subnormal, and one too large becomes
/// +-infinity, which is how an overflow is told apart (the grammar has no
/// word for infinity).
double timeOf(std::string_view row);

/// The value fields of a data row, in row order: the fields after the time
/// and the second field, each read as a signed 32-bit integer whose digits
/// wrap around modulo 2^32. Stores at most values.size() of them, so fields
/// beyond that are not even read, and returns how many it stored. A row
/// without a value region gives none.
std::size_t valuesOf(std::string_view row, std::span<std::int32_t> values);

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_FIELDS_H_
