#ifndef TSUMMARY_SUMMARY_FIELDS_H_
#define TSUMMARY_SUMMARY_FIELDS_H_

// How one line of a time-series file is taken apart. A line never holds its
// line end and is plain bytes: a NUL or a byte above 0x7F is an ordinary
// byte, and the space (0x20) is the only separator. timeOf and valuesOf
// read a whole row through TimeReader and RowValuesReader, which also take
// a row in pieces.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tsummary {

/// True when a comment-block line declares a reactant.
bool isDeclaration(std::string_view line);

/// The reactant name of a declaration line: everything from its last space
/// to its end, that space included ("#ReactantName CO2" gives " CO2").
/// A line without a space gives the empty name.
std::string_view reactantNameOf(std::string_view line);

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
