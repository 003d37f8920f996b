#ifndef TSUMMARY_SUMMARY_BYTE_MASK_H_
#define TSUMMARY_SUMMARY_BYTE_MASK_H_

// Where one byte value, or one of a set, occurs in 64 bytes, as one word.
// Scanning a row from such words finds every field boundary with bit
// operations, so that reading one field never waits for finding the end of
// the one before.

#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "summary/byte_word.h"

namespace tsummary {

/// Bit i is set when bytes[i] == c, for the 64 bytes at `bytes`. Works on
/// any processor, eight bytes at a time.
inline std::uint64_t byteMaskPortable(const char* bytes, char c) {
  constexpr std::uint64_t kLow7 = kOnes * 0x7F;
  const std::uint64_t wanted = kOnes * static_cast<unsigned char>(c);
  std::uint64_t mask = 0;
  for (int word = 0; word < 8; ++word) {
    std::uint64_t x = loadWord(bytes + 8 * word) ^ wanted;
    // A byte's top bit is set in `nonzero` exactly when the byte is not 0:
    // the addition cannot carry from one byte into the next.
    std::uint64_t nonzero = ((x & kLow7) + kLow7) | x;
    std::uint64_t equal = (~nonzero >> 7) & kOnes;
    // Moves the low bit of byte k to bit 56 + k; no two products overlap.
    mask |= ((equal * 0x0102040810204080) >> 56) << (8 * word);
  }
  return mask;
}

/// Same as byteMaskPortable, with the processor's vector compare where there
/// is one.
inline std::uint64_t byteMask(const char* bytes, char c) {
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(c);
  std::uint64_t mask = 0;
  for (int block = 0; block < 4; ++block) {
    __m128i loaded =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * block));
    auto found = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(loaded, wanted)));
    mask |= std::uint64_t{found} << (16 * block);
  }
  return mask;
#else
  return byteMaskPortable(bytes, c);
#endif
}

/// Bit i is set when bytes[i] is one of `set`, for the 64 bytes at
/// `bytes`. Meant for a set known when compiling, whose loop then unrolls.
inline std::uint64_t byteSetMask(const char* bytes, std::string_view set) {
  std::uint64_t mask = 0;
  for (char c : set) mask |= byteMask(bytes, c);
  return mask;
}

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_BYTE_MASK_H_
