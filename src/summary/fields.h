#ifndef TSUMMARY_SUMMARY_FIELDS_H_
#define TSUMMARY_SUMMARY_FIELDS_H_

// How a data row of a time-series file is taken apart (a comment line:
// comment_line.h). A line never holds its line end and is plain bytes: a
// NUL or a byte above 0x7F is an ordinary byte, and the space (0x20) is the
// only separator. timeOf and valuesOf read a whole row through
// RowTimeReader and RowValuesReader, which also take a row in pieces.

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string_view>

#include "summary/time_reader.h"

namespace tsummary {

/// Reads the time of a data row fed in as many pieces as it arrives in: the
/// row's bytes up to its first space (all of it without one), read by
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
    std::size_t space = piece.find(' ');
    time_.feed(piece.substr(0, space));
    done_ = space != std::string_view::npos;
  }
  double value() const { return time_.value(); }

 private:
  TimeReader time_;
  bool done_ = false;
};

/// The time of a data row: its bytes up to the first space, read as an
/// optional sign, decimal digits with at most one '.', and an optional
/// exponent, after skipping tab, LF, VT, FF and CR. Reading stops at the
/// first byte that cannot continue the number; no digits give 0 (-0 after a
/// '-'). The result is correctly rounded; a value too small for a double
/// becomes 0 or a subnormal, and one too large becomes +-infinity, which is
/// how an overflow is told apart (the grammar has no word for infinity).
double timeOf(std::string_view row);

/// The value fields of a data row, in row order: the fields after the time
/// and the second field, each read as a signed 32-bit integer whose digits
/// wrap around modulo 2^32. Stores at most values.size() of them, so fields
/// beyond that are not even read, and returns how many it stored. A row
/// without a value region gives none.
std::size_t valuesOf(std::string_view row, std::span<std::int32_t> values);

/// True for an empty row or one of spaces only: it carries no data.
bool isBlank(std::string_view row);

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_FIELDS_H_
