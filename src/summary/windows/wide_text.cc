/*
 * Converts between UTF-8 bytes and UTF-16 units, one character at a time. wideFromUtf8 alternates
 * decodeUtf8 and encodeUtf16 and stops at the first character that is wrong or cut off;
 * utf8FromWide goes back in a single pass and has no error result. Surrogate numbers are let
 * through in both directions, so a lone one survives the round trip.
 */
#include "summary/windows/wide_text.h"

#include <cerrno>

namespace tsummary::windows {

DecodedCharacter decodeUtf8(std::string_view bytes) {
  if (bytes.empty()) return {};
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {1, lead};
  std::size_t length;
  long codePoint;
  // The smallest code point each length may carry: a longer form of a
  // smaller one would give two spellings of one name.
  long smallest;
  // C0 and C1 could only start long forms of numbers below 0x80, so they fall through to the
  // error.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, codePoint = lead & 0x1F, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, codePoint = lead & 0x0F, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, codePoint = lead & 0x07, smallest = 0x10000;
  } else {
    return {1, -1};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i == bytes.size()) return {};
    const auto next = static_cast<unsigned char>(bytes[i]);
    // Checked byte by byte, so E6 followed by "a" is wrong, not cut off, though a third byte is
    // absent too.
    if ((next & 0xC0) != 0x80) return {1, -1};
    codePoint = codePoint << 6 | (next & 0x3F);
  }
  if (codePoint < smallest || codePoint > 0x10FFFF) return {1, -1};
  return {length, codePoint};
}

std::size_t encodeUtf16(long codePoint, wchar_t* out) {
  if (codePoint < 0x10000) {
    out[0] = static_cast<wchar_t>(codePoint);
    return 1;
  }
  codePoint -= 0x10000;
  // Ten bits go in each unit: 0x1F9EA less 0x10000 is 0xF9EA, giving 0xD83E and 0xDDEA.
  out[0] = static_cast<wchar_t>(0xD800 + (codePoint >> 10));
  out[1] = static_cast<wchar_t>(0xDC00 + (codePoint & 0x3FF));
  return 2;
}

int wideFromUtf8(std::string_view utf8, std::wstring& wide) {
  wide.clear();
  // Enough for any input: no character takes more units than it took bytes.
  wide.reserve(utf8.size());
  while (!utf8.empty()) {
    DecodedCharacter character = decodeUtf8(utf8);
    // Nothing follows `utf8`, so a character cut off at its end is refused like a wrong one.
    if (character.length == 0 || character.codePoint < 0) return EILSEQ;
    wchar_t units[2];
    wide.append(units, encodeUtf16(character.codePoint, units));
    utf8.remove_prefix(character.length);
  }
  return 0;
}

std::string utf8FromWide(std::wstring_view wide) {
  std::string utf8;
  utf8.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    long codePoint = static_cast<unsigned short>(wide[i]);
    // A surrogate pair is one character; a surrogate alone is kept as its
    // own number.
    if (codePoint >= 0xD800 && codePoint <= 0xDBFF && i + 1 < wide.size()) {
      const long low = static_cast<unsigned short>(wide[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (codePoint < 0x80) {
      utf8.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
      utf8.push_back(static_cast<char>(0xC0 | codePoint >> 6));
      utf8.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
      utf8.push_back(static_cast<char>(0xE0 | codePoint >> 12));
      utf8.push_back(static_cast<char>(0x80 | (codePoint >> 6 & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
      utf8.push_back(static_cast<char>(0xF0 | codePoint >> 18));
      utf8.push_back(static_cast<char>(0x80 | (codePoint >> 12 & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (codePoint >> 6 & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
  }
  return utf8;
}

}  // namespace tsummary::windows
