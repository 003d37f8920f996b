#include "summary/row_values_reader.h"

#include "summary/digit_run.h"
#include "summary/grammar.h"

namespace tsummary {

RowValuesReader::RowValuesReader(std::span<std::int32_t> values)
    : values_(values) {}

void RowValuesReader::feed(std::string_view piece) {
  if (count_ == values_.size()) return;
  const char* at = piece.data();
  const char* const end = at + piece.size();
  // The places come in order, so a row fed whole runs straight through.
  if (place_ == Place::time) {
    at = findSeparator(at, end);
    if (at == end) return;
    place_ = Place::gapBeforeSecond;
  }
  if (place_ == Place::gapBeforeSecond) {
    at = skipSeparators(at, end);
    if (at == end) return;
    place_ = Place::second;
  }
  if (place_ == Place::second) {
    at = findSeparator(at, end);
    if (at == end) return;
    place_ = Place::gapBeforeValue;
  }
  // Local copies stay in registers while the values are stored: as far as
  // the compiler knows, a store to values_ could change the members.
  std::int32_t* const values = values_.data();
  const std::size_t room = values_.size();
  std::size_t count = count_;
  ValueReader field = field_;
  Place place = place_;
  while (count != room) {
    if (place == Place::gapBeforeValue) {
      at = skipSeparators(at, end);
      if (at == end) break;
      // Most fields are a few digits and a separator: read at a glance.
      if (end - at >= 8) {
        const DigitRun run = digitRunAt(at);
        if (run.length > 0 && run.length < 8 && isSeparator(at[run.length])) {
          values[count++] = static_cast<std::int32_t>(run.value);
          at += run.length + 1;
          continue;
        }
      }
      field = ValueReader();
      place = Place::value;
    }
    // The number may end before its field does ("12abc").
    at += field.feed({at, static_cast<std::size_t>(end - at)});
    at = findSeparator(at, end);
    if (at == end) break;
    values[count++] = field.value();
    ++at;
    place = Place::gapBeforeValue;
  }
  place_ = place;
  count_ = count;
  field_ = field;
}

std::size_t RowValuesReader::finish() {
  if (place_ == Place::value) values_[count_++] = field_.value();
  return count_;
}

}  // namespace tsummary
