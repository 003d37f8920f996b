#ifndef TSUMMARY_SUMMARY_PLAIN_ROW_SCAN_H_
#define TSUMMARY_SUMMARY_PLAIN_ROW_SCAN_H_

// The plain-row reading itself (plain_rows.h gives the shape), written once
// for every path: each supplies its Lanes (how 64 bytes become a mask of one
// byte value, how a field's eight bytes become a word, how a group of such
// words become values) and instantiates readRows in its own unit.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "summary/grammar.h"
#include "summary/plain_rows.h"

namespace tsummary {

/// The plain time of the `length` bytes at `at`; reads at most the 17 bytes
/// from `at`. Shared by every path.
bool readPlainTime(const char* at, std::size_t length, double& time);

namespace plain_row_scan {

// Lanes must give:
//   static constexpr std::size_t kGroup;  // values converted at once, <= 8
//   static std::uint64_t mask(const char* bytes, char c);  // 64 bytes
//   static std::uint64_t word(const char* bytes);  // first byte lowest
//   // The values of `count` words of digit values (zeros in front), if
//   // every byte is at most 9; words past `count` are zero.
//   static bool convert(const std::uint64_t* words, std::size_t count,
//                       std::int32_t* values);

// Reads the rows with the field ends found as it goes, 64 bytes at a time.
template <class Lanes>
std::size_t readRows(std::string_view bytes, std::span<std::int32_t> values,
                     PlainRowSink& sink) {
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
    const int offset = std::countr_zero(left);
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
    // The last, shorter group unrolled alike, the loop leaving at its end:
    // with few reactants it is the only one.
    if (plain && i < count) {
      std::uint64_t words[Lanes::kGroup] = {};
      const std::size_t group = count - i;
#pragma GCC unroll 8
      for (std::size_t k = 0; k < Lanes::kGroup; ++k) {
        if (k == group) break;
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

}  // namespace plain_row_scan
}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_PLAIN_ROW_SCAN_H_
