// The plain-row reading with 32-byte vectors; built with -mavx2 and run only
// on a processor that has them (plain_row_paths.cc).

#include <immintrin.h>

#include "summary/plain_row_scan.h"
#include "summary/x86/plain_row_units.h"

namespace tsummary {
namespace {

struct Avx2Lanes {
  static constexpr std::size_t kGroup = 8;

  static std::uint64_t mask(const char* bytes, char c) {
    const __m256i wanted = _mm256_set1_epi8(c);
    const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)),
            wanted)));
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32)),
            wanted)));
    return (std::uint64_t{high} << 32) | low;
  }

  static std::uint64_t word(const char* bytes) {
    std::uint64_t word;
    __builtin_memcpy(&word, bytes, 8);  // x86 is little-endian
    return word;
  }

  static bool convert(const std::uint64_t* words, std::size_t count,
                      std::int32_t* values) {
    // Built from registers: loading what was just stored piecemeal would
    // wait for the stores.
    auto four = [words](int first) {
      return _mm256_set_epi64x(static_cast<long long>(words[first + 3]),
                               static_cast<long long>(words[first + 2]),
                               static_cast<long long>(words[first + 1]),
                               static_cast<long long>(words[first]));
    };
    return convertDigits(four(0), four(4), count, values);
  }

  static bool readValues(const char* start, const std::uint16_t* ends,
                         std::size_t count, std::int32_t* values) {
    __m256i low;
    __m256i high;
    return fourValues(start, ends, count, low) &&
           fourValues(start, ends + 4, count < 4 ? 0 : count - 4, high) &&
           convertDigits(low, high, count, values);
  }

  // The digit values (zeros in front) of the first `count` (at most 4 are
  // taken) of the fields after `ends`, the other lanes zero; false when a
  // field's length is not 1 to 8.
  static bool fourValues(const char* start, const std::uint16_t* ends,
                         std::size_t count, __m256i& digits) {
    const __m256i one = _mm256_set1_epi64x(1);
    const __m256i active =
        _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(count)),
                           _mm256_setr_epi64x(0, 1, 2, 3));
    const __m256i from = _mm256_add_epi64(
        _mm256_cvtepu16_epi64(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ends))),
        one);
    const __m256i length = _mm256_sub_epi64(
        _mm256_cvtepu16_epi64(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ends + 1))),
        from);
    // 1 to 8 bytes: nothing but the low three bits left in length - 1.
    if (!_mm256_testz_si256(_mm256_and_si256(_mm256_sub_epi64(length, one),
                                             active),
                            _mm256_set1_epi64x(~7ll))) {
      return false;
    }
    const __m256i loaded = _mm256_mask_i64gather_epi64(
        _mm256_setzero_si256(), reinterpret_cast<const long long*>(start),
        from, active, 1);
    // The field's first digit lands in the lowest byte that is not a zero
    // put in front.
    digits = _mm256_and_si256(
        active,
        _mm256_sllv_epi64(
            _mm256_xor_si256(loaded, _mm256_set1_epi8(kFirstDigit)),
            _mm256_slli_epi64(
                _mm256_sub_epi64(_mm256_set1_epi64x(8), length), 3)));
    return true;
  }

  // The values of the first `count` lanes of two vectors of digit values
  // (zeros in front), if every byte is at most 9.
  static bool convertDigits(__m256i low, __m256i high, std::size_t count,
                            std::int32_t* values) {
    const __m256i nine = _mm256_set1_epi8(9);
    if (static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
            _mm256_max_epu8(_mm256_max_epu8(low, high), nine), nine))) !=
        0xFFFFFFFFu) {
      return false;
    }
    // Neighbours join, the one at the lower address being the more
    // significant: digit pairs, groups of four, then of eight.
    auto eights = [](__m256i digits) {
      const __m256i pairs =
          _mm256_maddubs_epi16(digits, _mm256_set1_epi16((1 << 8) | 10));
      const __m256i fours =
          _mm256_madd_epi16(pairs, _mm256_set1_epi32((1 << 16) | 100));
      return _mm256_add_epi64(_mm256_mul_epu32(fours, _mm256_set1_epi64x(10000)),
                              _mm256_srli_epi64(fours, 32));
    };
    // The low half of each 64-bit lane, eight of them side by side.
    const __m256i mixed = _mm256_castps_si256(_mm256_shuffle_ps(
        _mm256_castsi256_ps(eights(low)), _mm256_castsi256_ps(eights(high)),
        _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i all =
        _mm256_permute4x64_epi64(mixed, _MM_SHUFFLE(3, 1, 2, 0));
    if (count == kGroup) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(values), all);
    } else {
      alignas(32) std::int32_t eight[kGroup];
      _mm256_store_si256(reinterpret_cast<__m256i*>(eight), all);
      for (std::size_t i = 0; i < count; ++i) values[i] = eight[i];
    }
    return true;
  }
};

}  // namespace

std::size_t readPlainRowsAvx2(std::string_view bytes,
                              std::span<std::int32_t> values,
                              PlainRowSink& sink) {
  return plain_row_scan::readRowsWith<Avx2Lanes>(bytes, values, sink);
}

}  // namespace tsummary
