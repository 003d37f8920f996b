// The plain-row reading of an x86-64 build: SSE2, which every such
// processor has; the portable reading is kept for the tests.

#include <emmintrin.h>

#include "summary/byte_mask.h"
#include "summary/byte_word.h"
#include "summary/plain_row_paths.h"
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
    // significant: digit pairs, groups of four, then of eight. Each step
    // multiplies and adds signed 16-bit neighbours and packs the sums back
    // to 16 bits, which they fit (a pair is at most 99, a group of four at
    // most 9999; the factor 10000 fits too): fewer instructions than
    // joining within 64-bit lanes, and the four values come out in order.
    const __m128i zero = _mm_setzero_si128();
    const __m128i tens = _mm_set1_epi32((1 << 16) | 10);
    auto pairs = [&](__m128i digits) {
      return _mm_packs_epi32(
          _mm_madd_epi16(_mm_unpacklo_epi8(digits, zero), tens),
          _mm_madd_epi16(_mm_unpackhi_epi8(digits, zero), tens));
    };
    const __m128i hundreds = _mm_set1_epi32((1 << 16) | 100);
    const __m128i fours = _mm_packs_epi32(_mm_madd_epi16(pairs(low), hundreds),
                                          _mm_madd_epi16(pairs(high), hundreds));
    const __m128i all =
        _mm_madd_epi16(fours, _mm_set1_epi32((1 << 16) | 10000));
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

std::size_t readPlainRows(std::string_view bytes, std::span<std::int32_t> values,
                          PlainRowSink& sink) {
  return plain_row_scan::readRows<Sse2Lanes>(bytes, values, sink);
}

std::span<const PlainRowPath> plainRowPaths() {
  static constexpr PlainRowPath kPaths[] = {{"SSE2", readPlainRows},
                                            {"portable", readPlainRowsPortable}};
  return kPaths;
}

}  // namespace tsummary
