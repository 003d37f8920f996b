// The plain-row reading with 64-byte vectors and mask registers; built with
// -mavx512f -mavx512bw -mavx512vl and run only on a processor that has all
// three (plain_row_paths.cc).

#include <immintrin.h>

#include "summary/plain_row_scan.h"
#include "summary/x86/plain_row_units.h"

namespace tsummary {
namespace {

struct Avx512Lanes {
  static constexpr std::size_t kGroup = 8;

  static std::uint64_t mask(const char* bytes, char c) {
    return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(bytes),
                                  _mm512_set1_epi8(c));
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
    return convertDigits(
        _mm512_set_epi64(
            static_cast<long long>(words[7]), static_cast<long long>(words[6]),
            static_cast<long long>(words[5]), static_cast<long long>(words[4]),
            static_cast<long long>(words[3]), static_cast<long long>(words[2]),
            static_cast<long long>(words[1]), static_cast<long long>(words[0])),
        count, values);
  }

  static bool readValues(const char* start, const std::uint16_t* ends,
                         std::size_t count, std::int32_t* values) {
    const auto active = static_cast<__mmask8>((1u << count) - 1);
    // The zero-masked forms: GCC 12 warns that the plain ones' unset
    // pass-through lanes may be used.
    constexpr __mmask8 kAll = 0xFF;
    const __m512i one = _mm512_set1_epi64(1);
    const __m512i from = _mm512_add_epi64(
        _mm512_maskz_cvtepu16_epi64(
            kAll,             _mm_loadu_si128(reinterpret_cast<const __m128i*>(ends))),
        one);
    const __m512i length = _mm512_sub_epi64(
        _mm512_maskz_cvtepu16_epi64(
            kAll,             _mm_loadu_si128(reinterpret_cast<const __m128i*>(ends + 1))),
        from);
    if (_mm512_mask_cmpge_epu64_mask(active, _mm512_sub_epi64(length, one),
                                     _mm512_set1_epi64(8)) != 0) {
      return false;
    }
    const __m512i loaded = _mm512_mask_i64gather_epi64(
        _mm512_setzero_si512(), active, from, start, 1);
    // The field's first digit lands in the lowest byte that is not a zero
    // put in front; the lanes past `count` are zero.
    const __m512i digits = _mm512_maskz_sllv_epi64(
        active, _mm512_xor_si512(loaded, _mm512_set1_epi8(kFirstDigit)),
        _mm512_maskz_slli_epi64(
            kAll, _mm512_sub_epi64(_mm512_set1_epi64(8), length), 3));
    return convertDigits(digits, count, values);
  }

  // The values of the first `count` lanes of digit values (zeros in front),
  // if every byte is at most 9.
  static bool convertDigits(__m512i digits, std::size_t count,
                            std::int32_t* values) {
    if (_mm512_cmpgt_epu8_mask(digits, _mm512_set1_epi8(9)) != 0) return false;
    // Neighbours join, the one at the lower address being the more
    // significant: digit pairs, groups of four, then of eight.
    const __m512i pairs =
        _mm512_maddubs_epi16(digits, _mm512_set1_epi16((1 << 8) | 10));
    const __m512i fours =
        _mm512_madd_epi16(pairs, _mm512_set1_epi32((1 << 16) | 100));
    // The zero-masked forms: GCC 12 warns that the plain ones' unset
    // pass-through lanes may be used.
    constexpr __mmask8 kAll = 0xFF;
    const __m512i eights = _mm512_add_epi64(
        _mm512_maskz_mul_epu32(kAll, fours, _mm512_set1_epi64(10000)),
        _mm512_maskz_srli_epi64(kAll, fours, 32));
    _mm256_mask_storeu_epi32(values, static_cast<__mmask8>((1u << count) - 1),
                             _mm512_maskz_cvtepi64_epi32(kAll, eights));
    return true;
  }
};

}  // namespace

std::size_t readPlainRowsAvx512(std::string_view bytes,
                                std::span<std::int32_t> values,
                                PlainRowSink& sink) {
  return plain_row_scan::readRowsWith<Avx512Lanes>(bytes, values, sink);
}

}  // namespace tsummary
