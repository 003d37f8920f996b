#ifndef TSUMMARY_SUMMARY_FILE_STATUS_H_
#define TSUMMARY_SUMMARY_FILE_STATUS_H_

#include <cstdint>

namespace tsummary {

/// What the tool notes of a file when it opens it, in the same terms on
/// every platform; each platform fills in what it has.
struct FileStatus {
  std::uint64_t size = 0;
  /// Together, which file this is: no two files share both at one time.
  std::uint64_t device = 0;
  std::uint64_t fileNumber = 0;
  /// When its content and its status last changed, in the platform's own
  /// units: two readings compare equal only if nothing changed in between.
  std::int64_t modified = 0;
  std::int64_t changed = 0;
  /// Its permission bits, owner and group, where the platform has them.
  std::uint32_t mode = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;

  bool sameFileAs(const FileStatus& other) const {
    return device == other.device && fileNumber == other.fileNumber;
  }
};

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_FILE_STATUS_H_
