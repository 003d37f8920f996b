#ifndef TSUMMARY_SUMMARY_WINDOWS_WIDE_TEXT_H_
#define TSUMMARY_SUMMARY_WINDOWS_WIDE_TEXT_H_

// Windows keeps names and console text as UTF-16; the tool works on bytes.
// Between the two: UTF-8, generalised so that a lone surrogate, which a
// Windows name may hold, is written as UTF-8 would write its number. Every
// name Windows gives therefore comes back unchanged, and every name in any
// script shows as itself.

#include <cstddef>
#include <string>
#include <string_view>

namespace tsummary::windows {

/// `utf8` as UTF-16 in `wide`. Returns 0, or EILSEQ for bytes that are not
/// UTF-8 (a name typed into a pipe in another encoding, say), leaving
/// `wide` unspecified.
int wideFromUtf8(std::string_view utf8, std::wstring& wide);

/// `wide` as UTF-8.
std::string utf8FromWide(std::wstring_view wide);

/// One character decoded from the front of `bytes`: how many bytes it took
/// (0 when `bytes` ends inside it), and the code point, or -1 for a byte
/// that starts no character (which then took one byte).
struct DecodedCharacter {
  std::size_t length = 0;
  long codePoint = -1;
};
DecodedCharacter decodeUtf8(std::string_view bytes);

/// Writes `codePoint` as UTF-16 at `out`, which has room for two units;
/// returns how many it took.
std::size_t encodeUtf16(long codePoint, wchar_t* out);

}  // namespace tsummary::windows

#endif  // TSUMMARY_SUMMARY_WINDOWS_WIDE_TEXT_H_
