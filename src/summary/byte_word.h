#ifndef TSUMMARY_SUMMARY_BYTE_WORD_H_
#define TSUMMARY_SUMMARY_BYTE_WORD_H_

// Eight bytes handled as one 64-bit word, the first byte in the lowest eight
// bits whatever the processor's byte order: the word tricks of the plain-row
// reading count places from the first byte, and only loadWord needs to know
// how memory is laid out.

#include <bit>
#include <cstdint>
#include <cstring>

namespace tsummary {

/// 0x01 in every byte: times a byte value, that value in every byte.
inline constexpr std::uint64_t kOnes = 0x0101010101010101;

/// The eight bytes at `bytes`, byte i in bits 8i to 8i + 7.
inline std::uint64_t loadWord(const char* bytes) {
  static_assert(std::endian::native == std::endian::little ||
                std::endian::native == std::endian::big);
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t reversed = 0;
    for (int i = 0; i < 8; ++i) {
      reversed = (reversed << 8) | ((word >> (8 * i)) & 0xFF);
    }
    word = reversed;
  }
  return word;
}

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_BYTE_WORD_H_
