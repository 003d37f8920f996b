#include "summary/x86/plain_rows_sse2.h"

#include <emmintrin.h>

#include "summary/byte_mask.h"
#include "summary/byte_word.h"
#include "summary/plain_row_scan.h"

namespace tsummary {
namespace {

struct Sse2Lanes {
  static constexpr std::size_t kGroup = 4;

  static std::uint64_t mask(const char* bytes, char c) {
    return byteMask(bytes, c);
  }
  static std::uint64_t word(const char* bytes) { return loadWord(bytes); }

  static bool convert(const std::uint64_t* words, std::size_t count,
                      std::int32_t* values) {
    const __m128i nine = _mm_set1_epi8(9);
    // Built from registers: loading what was just stored piecemeal would
    // wait for the stores.
    const __m128i low = _mm_set_epi64x(static_cast<long long>(words[1]),
                                       static_cast<long long>(words[0]));
    const __m128i high = _mm_set_epi64x(static_cast<long long>(words[3]),
                                        static_cast<long long>(words[2]));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(
            _mm_max_epu8(_mm_max_epu8(low, high), nine), nine)) != 0xFFFF) {
      return false;
    }
    // Neighbours join, the one at the lower address being the more
    // significant: digit pairs, groups of four, then of eight.
    auto eights = [](__m128i digits) {
      const __m128i pairs = _mm_add_epi16(
          _mm_mullo_epi16(_mm_and_si128(digits, _mm_set1_epi16(0x00FF)),
                          _mm_set1_epi16(10)),
          _mm_srli_epi16(digits, 8));
      const __m128i fours =
          _mm_madd_epi16(pairs, _mm_set1_epi32((1 << 16) | 100));
      return _mm_add_epi64(_mm_mul_epu32(fours, _mm_set1_epi64x(10000)),
                           _mm_srli_epi64(fours, 32));
    };
    // The low half of each 64-bit lane, four of them side by side.
    const __m128i all = _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(eights(low)),
                       _mm_castsi128_ps(eights(high)), _MM_SHUFFLE(2, 0, 2, 0)));
    if (count == kGroup) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(values), all);
    } else {
      alignas(16) std::int32_t four[kGroup];
      _mm_store_si128(reinterpret_cast<__m128i*>(four), all);
      for (std::size_t i = 0; i < count; ++i) values[i] = four[i];
    }
    return true;
  }
};

}  // namespace

std::size_t readPlainRowsSse2(std::string_view bytes,
                              std::span<std::int32_t> values,
                              PlainRowSink& sink) {
  return plain_row_scan::readRows<Sse2Lanes>(bytes, values, sink);
}

}  // namespace tsummary
