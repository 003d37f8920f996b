#ifndef TSUMMARY_SUMMARY_POSIX_TEST_ACCESS_LIST_H_
#define TSUMMARY_SUMMARY_POSIX_TEST_ACCESS_LIST_H_

// For tests: an access control list in the form Linux takes it as the
// system.posix_acl_access attribute, built here byte by byte rather than
// by the tool's own reading of it.

#include <array>
#include <initializer_list>
#include <string>

namespace tsummary {

namespace acl {
// The tags of its entries, and the id of an entry that names no one.
inline constexpr unsigned kUserObject = 0x01, kUser = 0x02, kGroupObject = 0x04,
                          kGroup = 0x08, kMask = 0x10, kOther = 0x20, kAnyId = 0xFFFFFFFF;
}  // namespace acl

/// A version, then (tag, permissions, id) entries in tag order, all
/// little-endian whatever the processor.
inline std::string accessControlList(std::initializer_list<std::array<unsigned, 3>> entries) {
  std::string bytes;
  auto put = [&bytes](unsigned value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  for (const auto& [tag, permissions, id] : entries) {
    put(tag, 2);
    put(permissions, 2);
    put(id, 4);
  }
  return bytes;
}

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_POSIX_TEST_ACCESS_LIST_H_
