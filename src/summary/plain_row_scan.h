#ifndef TSUMMARY_SUMMARY_PLAIN_ROW_SCAN_H_
#define TSUMMARY_SUMMARY_PLAIN_ROW_SCAN_H_

// The plain-row reading itself (plain_rows.h gives the shape), written once
// for every instruction set: each path supplies its Lanes (how 64 bytes
// become a mask of one byte value, how a field's eight bytes become a word,
// how a group of such words become values) and instantiates readRowsWith or
// readRowsRolling in its own unit, compiled with its own flags.
//
// A unit built for a wider instruction set than the processor's baseline
// must not share a single out-of-line function with the rest of the tool,
// or the linker could keep its copy for everyone: so this header calls only
// what Lanes supplies and readPlainTime, which is compiled once, for the
// baseline. Each includer puts its Lanes in an unnamed namespace; the bit
// counts are the compiler's built-ins, as the library's would be functions
// of their own (with -mavx2, a population count may use an instruction an
// older processor lacks).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "summary/grammar.h"
#include "summary/plain_row_paths.h"
#include "summary/plain_rows.h"

namespace tsummary::plain_row_scan {

// Lanes must give:
//   static constexpr std::size_t kGroup;  // values converted at once, <= 8
//   static std::uint64_t mask(const char* bytes, char c);  // 64 bytes
//   static std::uint64_t word(const char* bytes);  // first byte lowest
//   // The values of `count` words of digit values (zeros in front), if
//   // every byte is at most 9; words past `count` are zero.
//   static bool convert(const std::uint64_t* words, std::size_t count,
//                       std::int32_t* values);
//   // For readRowsWith only: the `count` values whose fields run from
//   // each of ends[0..count - 1] (exclusive) to the next, offsets from
//   // `start`, if all are plain; may read the entries up to ends[8].
//   static bool readValues(const char* start, const std::uint16_t* ends,
//                          std::size_t count, std::int32_t* values);

// The field ends found as the row is read, 64 bytes at a time. The reading
// of the paths without a fast way to take a group of values straight from
// listed ends (portable, SSE2), and readRowsWith's for a row longer than
// its stretch and the rows after it.
template <class Lanes>
std::size_t readRowsRolling(std::string_view bytes,
                            std::span<std::int32_t> values, PlainRowSink& sink) {
  constexpr std::size_t kStep = 64;
  constexpr auto kReach = static_cast<std::ptrdiff_t>(kStep + kPlainRowReadAhead);
  static_assert(Lanes::kGroup >= 1 && Lanes::kGroup <= 8);
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  // Each 64 bytes are looked at once, whichever rows they hold: `block` is
  // where they start, `left` the field ends in them not yet taken.
  const char* block = begin;
  std::uint64_t lineEnds = 0;
  std::uint64_t left = 0;
  // Loads the 64 bytes at `block`; false when they are out of reach or hold
  // a carriage return not directly before a line feed (the general reading
  // drops that one, which could join two fields; a pair split between two
  // blocks counts as lone, which is only slower).
  auto load = [&]() {
    if (end - block < kReach) return false;
    const std::uint64_t lineFeeds = Lanes::mask(block, kLineFeed);
    const std::uint64_t carriageReturns = Lanes::mask(block, kCarriageReturn);
    if ((carriageReturns & ~(lineFeeds >> 1)) != 0) return false;
    // The row ends at a carriage return, and its line feed is skipped
    // when the row is taken.
    lineEnds = lineFeeds | carriageReturns;
    std::uint64_t separators = 0;
    for (char c : kSeparators) separators |= Lanes::mask(block, c);
    left = separators | lineEnds;
    return true;
  };
  // Moves `at` to the next field end; false when none is within reach.
  const char* at = nullptr;
  bool endsRow = false;
  auto next = [&]() {
    while (left == 0) {
      block += kStep;
      if (!load()) return false;
    }
    const int offset = __builtin_ctzll(left);
    left &= left - 1;
    at = block + offset;
    endsRow = (lineEnds >> offset) & 1;
    return true;
  };
  if (!load()) return 0;

  const std::size_t count = values.size();
  std::int32_t* const out = values.data();
  const char* row = begin;
  for (;;) {
    double time;
    if (!next() || endsRow ||
        !readPlainTime(row, static_cast<std::size_t>(at - row), time)) {
      break;
    }
    // The second field: anything but empty.
    const char* const second = at + 1;
    if (!next() || endsRow || at == second) break;
    // Takes the next value field as a word of digit values, zeros in front
    // (the field's first digit lands in the word's lowest byte that is not
    // such a zero); only the last value may end the row.
    auto nextValue = [&](std::size_t index, std::uint64_t& word) {
      const char* const start = at + 1;
      if (!next() || (endsRow && index + 1 != count)) return false;
      const auto length = static_cast<std::size_t>(at - start);
      if (length - 1 >= 8) return false;
      word = (Lanes::word(start) ^
              (0x0101010101010101u * static_cast<unsigned char>(kFirstDigit)))
             << (8 * (8 - length));
      return true;
    };
    bool plain = true;
    std::size_t i = 0;
    // Whole groups with the loop unrolled, so that the words stay in
    // registers on their way into a vector.
    for (; plain && count - i >= Lanes::kGroup; i += Lanes::kGroup) {
      std::uint64_t words[Lanes::kGroup];
#pragma GCC unroll 8
      for (std::size_t k = 0; k < Lanes::kGroup; ++k) {
        if (!nextValue(i + k, words[k])) {
          plain = false;
          break;
        }
      }
      plain = plain && Lanes::convert(words, Lanes::kGroup, out + i);
    }
    if (plain && i < count) {
      std::uint64_t words[Lanes::kGroup] = {};
      const std::size_t group = count - i;
      for (std::size_t k = 0; k < group; ++k) {
        if (!nextValue(i + k, words[k])) {
          plain = false;
          break;
        }
      }
      plain = plain && Lanes::convert(words, group, out + i);
    }
    if (!plain) break;
    // Fields beyond the reactants' are not read, as in the general reading.
    bool reached = true;
    while (!endsRow) {
      if (!next()) {
        reached = false;
        break;
      }
    }
    if (!reached) break;
    const char* lineFeed = at;
    if (*at == kCarriageReturn) {
      // load() saw its line feed in the same 64 bytes.
      ++lineFeed;
      left &= left - 1;
    }
    row = lineFeed + 1;
    if (!sink.onPlainRow(time, values)) break;
  }
  return static_cast<std::size_t>(row - begin);
}

// The field ends and line ends of a stretch of bytes, found before any row
// in it is read, as offsets from its start: reading the rows then takes the
// offsets in order, with no test whether more must be found.
template <class Lanes>
class Stretch {
 public:
  static constexpr std::size_t kStep = 64;
  static constexpr std::size_t kSteps = 64;
  static constexpr std::size_t kLength = kStep * kSteps;
  // Slots after the last field end: Lanes::readValues reads the ends of a
  // whole group, eight and one more, and listing writes eight at a time.
  static constexpr std::size_t kSpare = 16;

  // Finds the ends from `start` on, in at most `steps` whole steps that end
  // far enough before `end` (kPlainRowReadAhead) and hold no lone carriage
  // return.
  Stretch(const char* start, const char* end, std::size_t steps)
      : start_(start) {
    constexpr auto kReach =
        static_cast<std::ptrdiff_t>(kStep + kPlainRowReadAhead);
    for (std::size_t step = 0; step < steps; ++step) {
      const char* const at = start + kStep * step;
      if (end - at < kReach) break;
      const std::uint64_t lineFeeds = Lanes::mask(at, kLineFeed);
      const std::uint64_t carriageReturns = Lanes::mask(at, kCarriageReturn);
      // The general reading drops a carriage return that is not directly
      // before a line feed, which could join two fields; a pair split
      // between two steps counts as lone, which is only slower.
      if ((carriageReturns & ~(lineFeeds >> 1)) != 0) break;
      std::uint64_t lineEnds = lineFeeds | carriageReturns;
      std::uint64_t separators = 0;
      for (char c : kSeparators) separators |= Lanes::mask(at, c);
      const auto offset = static_cast<std::uint16_t>(kStep * step);
      list(separators | lineEnds, offset, fieldEnds_, fieldEndCount_);
      for (; lineEnds != 0; lineEnds &= lineEnds - 1) {
        lineEnds_[lineEndCount_++] = static_cast<std::uint16_t>(
            offset + __builtin_ctzll(lineEnds));
      }
    }
    // A group of values may look at the slots after the last end.
    for (std::size_t i = 0; i < kSpare; ++i) {
      fieldEnds_[fieldEndCount_ + i] = 0;
    }
  }

  const char* start() const { return start_; }
  const std::uint16_t* fieldEnds() const { return fieldEnds_; }
  std::size_t fieldEndCount() const { return fieldEndCount_; }
  const std::uint16_t* lineEnds() const { return lineEnds_; }
  std::size_t lineEndCount() const { return lineEndCount_; }

 private:
  // Appends the offsets of the set bits, eight at a time whatever their
  // number, so that the loop rarely turns: the spare slots after them are
  // overwritten later or never read.
  static void list(std::uint64_t bits, std::uint16_t offset,
                   std::uint16_t* out, std::size_t& count) {
    std::uint16_t* at = out + count;
    count += static_cast<std::size_t>(__builtin_popcountll(bits));
    do {
#pragma GCC unroll 8
      for (int i = 0; i < 8; ++i) {
        // The top bit set keeps the count defined once `bits` runs out.
        at[i] = static_cast<std::uint16_t>(
            offset + __builtin_ctzll(bits | (std::uint64_t{1} << 63)));
        bits &= bits - 1;
      }
      at += 8;
    } while (bits != 0);
  }

  const char* start_;
  std::size_t fieldEndCount_ = 0;
  std::size_t lineEndCount_ = 0;
  // Room for every byte of the stretch, and for the spare slots.
  std::uint16_t fieldEnds_[kLength + kSpare];
  std::uint16_t lineEnds_[kLength];
};

// Reads the plain rows a stretch at a time, each stretch starting at a row,
// so that a row is never split between two; a row too long for the longest
// stretch, and the rows after it, are read by readRowsRolling.
template <class Lanes>
std::size_t readRowsWith(std::string_view bytes,
                         std::span<std::int32_t> values, PlainRowSink& sink) {
  static_assert(Lanes::kGroup >= 1 && Lanes::kGroup <= 8);
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  const std::size_t count = values.size();
  std::int32_t* const out = values.data();
  // A call often ends after a row or two, where the rows stop being plain:
  // the first rows are read as they are scanned, with no stretch listed.
  struct FirstRows final : PlainRowSink {
    explicit FirstRows(PlainRowSink& sink) : sink(sink) {}
    bool onPlainRow(double time, std::span<const std::int32_t> values) override {
      goOn = sink.onPlainRow(time, values);
      return goOn && --left > 0;
    }
    PlainRowSink& sink;
    bool goOn = false;
    int left = 2;
  } firstRows(sink);
  const std::size_t first = readRowsRolling<Lanes>(bytes, values, firstRows);
  if (!firstRows.goOn || firstRows.left > 0) return first;
  const char* row = begin + first;
  // Nor does a run of plain rows always go on for long: the first stretch
  // is short, and each next one twice as long.
  std::size_t steps = 4;
  for (;; steps = steps * 2 < Stretch<Lanes>::kSteps ? steps * 2
                                                      : Stretch<Lanes>::kSteps) {
    const Stretch<Lanes> stretch(row, end, steps);
    const char* const start = stretch.start();
    const std::uint16_t* const fieldEnds = stretch.fieldEnds();
    const std::uint16_t* const lineEnds = stretch.lineEnds();
    std::size_t field = 0;
    std::size_t line = 0;
    for (;;) {
      if (line == stretch.lineEndCount()) {
        // A new stretch from this row, longer if it is the first.
        if (row != start || steps < Stretch<Lanes>::kSteps) break;
        return static_cast<std::size_t>(row - begin) +
               readRowsRolling<Lanes>(
                   std::string_view(row, static_cast<std::size_t>(end - row)),
                   values, sink);
      }
      const std::size_t rowStart = static_cast<std::size_t>(row - start);
      const std::uint16_t rowEnd = lineEnds[line];
      // The field end before the last value comes before the row's end, so
      // no line end comes before any value's end but the last's.
      if (field + count >= stretch.fieldEndCount() ||
          fieldEnds[field + count] >= rowEnd) {
        return static_cast<std::size_t>(row - begin);
      }
      double time;
      if (!readPlainTime(row, fieldEnds[field] - rowStart, time) ||
          fieldEnds[field + 1] == fieldEnds[field] + 1) {
        return static_cast<std::size_t>(row - begin);
      }
      // The value fields, a group at a time.
      const std::uint16_t* const valueEnds = fieldEnds + field + 1;
      bool plain = true;
      for (std::size_t i = 0; plain && i < count; i += Lanes::kGroup) {
        plain = Lanes::readValues(
            start, valueEnds + i,
            count - i < Lanes::kGroup ? count - i : Lanes::kGroup, out + i);
      }
      if (!plain) return static_cast<std::size_t>(row - begin);
      // Fields beyond the reactants' are not read, as in the general
      // reading.
      field += count + 2;
      while (fieldEnds[field - 1] != rowEnd) ++field;
      std::size_t next = rowEnd + 1u;
      ++line;
      if (start[rowEnd] == kCarriageReturn) {
        // Its line feed, in the same step.
        ++next;
        ++field;
        ++line;
      }
      row = start + next;
      if (!sink.onPlainRow(time, values)) {
        return static_cast<std::size_t>(row - begin);
      }
    }
  }
}

}  // namespace tsummary::plain_row_scan

#endif  // TSUMMARY_SUMMARY_PLAIN_ROW_SCAN_H_
