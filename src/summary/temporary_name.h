#ifndef TSUMMARY_SUMMARY_TEMPORARY_NAME_H_
#define TSUMMARY_SUMMARY_TEMPORARY_NAME_H_

// The name of the temporary file beside the file being rewritten, on every
// platform: "." + the file's name + ".tsummary-" + eight random letters and
// digits + ".tmp". Leftovers of a killed run are recognisable by it,
// hidden, and never end in the data file's own suffix, so that a later run
// over "*.txt" does not pick them up.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tsummary {

/// How much of the file's name the temporary name keeps, in the units the
/// system counts a name's length in (bytes, or UTF-16 units on Windows):
/// room for the rest within a 255-unit name.
inline constexpr std::size_t kMaxNameInTemporary = 200;

/// The temporary name for the file named `name` (its own name, without a
/// directory), its random part made of `bits`. Written for the system's
/// own characters: a name in UTF-16 is never cut between the two halves
/// of a pair, which would make a name no one could type.
template <typename Char>
std::basic_string<Char> temporaryNameFor(std::basic_string_view<Char> name,
                                         std::uint64_t bits) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::string_view kMarker = ".tsummary-";
  constexpr std::string_view kSuffix = ".tmp";
  std::size_t kept = name.size() < kMaxNameInTemporary ? name.size() : kMaxNameInTemporary;
  if constexpr (sizeof(Char) == 2) {
    const auto unit = static_cast<std::uint16_t>(kept > 0 ? name[kept - 1] : 0);
    const bool firstHalf = unit >= 0xD800 && unit <= 0xDBFF;
    if (kept < name.size() && firstHalf) --kept;
  }
  std::basic_string<Char> temporary(1, Char('.'));
  temporary.append(name.substr(0, kept));
  for (char c : kMarker) temporary.push_back(Char(c));
  for (int i = 0; i < 8; ++i) {
    temporary.push_back(Char(kAlphabet[bits % kAlphabet.size()]));
    bits /= kAlphabet.size();
  }
  for (char c : kSuffix) temporary.push_back(Char(c));
  return temporary;
}

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_TEMPORARY_NAME_H_
