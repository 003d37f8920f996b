#ifndef TSUMMARY_SUMMARY_INPUT_FILE_H_
#define TSUMMARY_SUMMARY_INPUT_FILE_H_

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tsummary {

/// What one complete reading of a file saw: its length and a hash of its
/// bytes. Two readings that agree saw the same bytes, short of a hash
/// collision.
struct Fingerprint {
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  bool operator==(const Fingerprint&) const = default;
};

/// The regular file being summarised, opened once and read from its start
/// as often as needed.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  /// Opens `path` for reading. Fails for a missing or unreadable file and for
  /// anything that is not a regular file (a directory, FIFO or device), which
  /// is opened without blocking and without side effects, then refused.
  bool open(const std::string& path);

  /// The file's status when it was opened.
  const struct stat& status() const { return status_; }

  /// What a reading does with the file's cached bytes once it has used them.
  enum class AfterReading {
    keepCached,
    /// For the second pass, whose bytes are about to be replaced: their
    /// memory is better used for the new content.
    releaseCache,
  };

  /// Reads the whole file from its first byte in chunks of `chunkSize`
  /// bytes at fixed offsets, handing each to `onChunk` (which returns false
  /// to stop). Returns false on a read error. Stops once it has read past
  /// the size the file had when opened: a file that keeps growing has
  /// changed, and must not keep the reading going forever.
  template <typename OnChunk>
  bool readAll(std::size_t chunkSize, AfterReading after, Fingerprint& seen,
               OnChunk&& onChunk) {
    auto buffer = std::make_unique_for_overwrite<char[]>(chunkSize);
    seen = Fingerprint{};
    const auto sizeAtOpen = static_cast<std::uint64_t>(status_.st_size);
    while (seen.size <= sizeAtOpen) {
      std::size_t got = 0;
      if (!readChunk(seen.size, {buffer.get(), chunkSize}, got)) return false;
      if (got == 0) break;
      std::string_view chunk(buffer.get(), got);
      seen.hash = hashChunk(seen.hash, chunk);
      bool goOn = onChunk(chunk);
      if (after == AfterReading::releaseCache) releaseCache(seen.size, got);
      seen.size += got;
      if (!goOn || got < chunkSize) break;
    }
    return true;
  }

  /// True if the file still looks exactly as it did when opened: same size,
  /// modification and change times.
  bool unchangedSinceOpen() const;

  /// True if some process holds the file open for writing: a simulation
  /// still producing it, say. Replacing the file then would send all it
  /// writes later into the replaced, nameless file.
  bool openForWritingElsewhere() const;

 private:
  // Fills `buffer` from `offset` unless the file ends first: `got` is less
  // than the buffer's size only at the end of the file.
  bool readChunk(std::uint64_t offset, std::span<char> buffer,
                 std::size_t& got);
  static std::uint64_t hashChunk(std::uint64_t hash, std::string_view chunk);
  void releaseCache(std::uint64_t offset, std::size_t length);

  int fd_ = -1;
  struct stat status_ = {};
};

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_INPUT_FILE_H_
