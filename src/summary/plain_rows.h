#ifndef TSUMMARY_SUMMARY_PLAIN_ROWS_H_
#define TSUMMARY_SUMMARY_PLAIN_ROWS_H_

// Nearly every data row a simulator writes has one plain shape, which can be
// read with far fewer instructions than the general field reading:
//
//   TIME SECOND VALUE ... VALUE[ ANYTHING][\r]\n
//
// TIME is at most 8 decimal digits, or at most 8 digits, a '.' and at most 8
// digits, with at least one and at most 15 digits in all. SECOND is any bytes
// but a separator, a carriage return or a line feed. Each VALUE is 1 to 8
// decimal digits, one for every reactant. Single separators (the grammar's,
// grammar.h) part them. Whatever follows the last value is ignored, as the
// general reading ignores fields beyond the reactants, but it holds no
// carriage return: the general reading drops every carriage return, which
// could join two fields. For such a row the general reading (timeOf,
// valuesOf) gives exactly the same time and values; any other row is left to
// it.
//
// The rows are read one after another with the vector instructions every
// processor of the build's target has (SSE2 on x86-64), or with word tricks
// on any other (plain_row_paths.h); either takes the same rows and gives the
// same numbers.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

namespace tsummary {

/// How many bytes past a row's start the reading may look at beyond the
/// 64-byte step it scans in, so a row closer than this to the end of what
/// may be read is not taken.
inline constexpr std::size_t kPlainRowReadAhead = 32;

/// Where the plain rows go as they are read.
class PlainRowSink {
 public:
  /// Takes one row's time and values (valid during the call only); false
  /// stops the reading after this row.
  virtual bool onPlainRow(double time, std::span<const std::int32_t> values) = 0;

 protected:
  ~PlainRowSink() = default;
};

/// Reads the plain rows at the start of `bytes`, one after another, with one
/// value per element of `values` (at least one; the reading's own room),
/// handing each to `sink`. Stops at the first row that is not plain or
/// comes too close to the end of `bytes`, or after the row the sink
/// refuses. Returns the length of the rows handed over, line ends included.
std::size_t readPlainRows(std::string_view bytes, std::span<std::int32_t> values,
                          PlainRowSink& sink);

/// `onRow(time, values)`, which returns whether to go on, as a sink.
template <class OnRow>
class PlainRowCallback final : public PlainRowSink {
 public:
  explicit PlainRowCallback(OnRow& onRow) : onRow_(onRow) {}
  bool onPlainRow(double time, std::span<const std::int32_t> values) override {
    return onRow_(time, values);
  }

 private:
  OnRow& onRow_;
};

/// Same, handing each row to `onRow(time, values)`, which returns whether to
/// go on.
template <class OnRow>
std::size_t readPlainRows(std::string_view bytes, std::span<std::int32_t> values,
                          OnRow&& onRow) {
  PlainRowCallback<std::remove_reference_t<OnRow>> sink(onRow);
  return readPlainRows(bytes, values, static_cast<PlainRowSink&>(sink));
}

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_PLAIN_ROWS_H_
