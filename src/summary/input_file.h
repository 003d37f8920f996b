#ifndef TSUMMARY_SUMMARY_INPUT_FILE_H_
#define TSUMMARY_SUMMARY_INPUT_FILE_H_

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "summary/aligned_buffer.h"
#include "summary/fd.h"
#include "summary/file_status.h"
#include "summary/pass_failure.h"

namespace tsummary {

/// How many bytes each read takes at most: large enough that system calls
/// cost nothing per row, small enough to stay in cache while it is scanned.
inline constexpr std::size_t kChunkSize = 1 << 20;

/// What one complete reading of a file saw: its length and a hash of its
/// bytes. Two readings that agree saw the same bytes, short of a hash
/// collision. The hash is the sum of the hashes of the file's chunks, each
/// seeded by the chunk's place, so that readers of different parts of a
/// file can each hash their own chunks, in any order, and add them up.
struct Fingerprint {
  std::uint64_t size = 0;
  std::uint64_t hash = 0;

  /// Adds the chunk at `index` (its offset divided by the chunk size).
  void addChunk(std::uint64_t index, std::string_view chunk);
  /// Adds what another reader saw of other chunks of the same file.
  void add(const Fingerprint& other) {
    size += other.size;
    hash += other.hash;
  }

  bool operator==(const Fingerprint&) const = default;
};

/// A part of a file as its readings see it: the bytes [start, stop), and
/// the chunks that begin there. The whole file by default.
struct FileRange {
  static constexpr std::uint64_t kFileEnd = ~std::uint64_t{0};

  std::uint64_t start = 0;
  /// May be moved earlier while the range is read, though not to or before
  /// the start of a chunk already handed over: a reading from the file's
  /// start learns where its part ends only once it has read the file's head.
  std::uint64_t stop = kFileEnd;
};

/// The regular file being summarised, opened once and read as often as
/// needed, whole or in parts, always in the same chunks: a reading's
/// fingerprint depends on where its chunks begin, and the passes compare
/// theirs. Each reading brings its buffer; the file lends one for the
/// readings of the whole file.
class InputFile {
 public:
  /// Opens `path` for reading; returns the failure, if any: openForReading
  /// for a missing or unreadable file and for anything that is not a
  /// regular file (a directory, FIFO or device: EINVAL), which is opened
  /// without blocking and without side effects, then refused; a turn of
  /// the path that another user could have set, where the platform follows
  /// links by hand (see walkPath). Chunks are
  /// `chunkSize` bytes, or by default kChunkSize, less for a small file so
  /// that the many small files of a large run cost no large buffers.
  std::optional<PassFailure> open(const std::string& path, std::size_t chunkSize = 0);

  /// The file's status when it was opened.
  const FileStatus& status() const { return status_; }

  /// What a reading does with the file's cached bytes once it has used them.
  enum class AfterReading {
    keepCached,
    /// For the second pass, whose bytes are about to be replaced: their
    /// memory is better used for the new content.
    releaseCache,
  };

  /// The size of the chunks the file is read in.
  std::size_t chunkSize() const { return chunkSize_; }

  /// A buffer of one chunk for the readings of the whole file, one after
  /// another on one thread: taken at the first call and kept while the file
  /// is open, so that the write-back reads into the pages the reading pass
  /// already touched rather than into fresh ones. Empty when its memory
  /// could not be had, which a reading into it reports as ENOMEM.
  const AlignedBuffer& chunkBuffer() {
    if (!buffer_) buffer_ = AlignedBuffer(chunkSize_);
    return buffer_;
  }

  /// Reads the part of the file that `range` gives, chunk by chunk at fixed
  /// offsets into `buffer` (of at least chunkSize() bytes: an empty one, whose
  /// memory could not be had, fails as ENOMEM), from the chunk that holds
  /// range.start on, handing each to `onChunk(offset, chunk)`, which returns
  /// false to stop. Adds each chunk that begins within the range to `seen`,
  /// so that the readers of consecutive ranges add up to one reading of the
  /// whole file. Goes on past range.stop for as long as `onChunk` asks: a
  /// reader of a part ends the line that crosses its end. Stops at the end of
  /// the file, and once it has read past the size the file had when opened: a
  /// file that keeps growing has changed, and must not keep the reading going
  /// forever. Returns the failure of a read, if any. Looks at range.stop
  /// afresh for each chunk, as whoever holds the range may move it.
  template <typename OnChunk>
  SystemError readRange(const FileRange& range, const AlignedBuffer& buffer, AfterReading after,
                        Fingerprint& seen, OnChunk&& onChunk) {
    if (buffer.size() < chunkSize_) return SystemError{ENOMEM};
    const std::uint64_t sizeAtOpen = status_.size;
    for (std::uint64_t offset = range.start - range.start % chunkSize_; offset <= sizeAtOpen;
         offset += chunkSize_) {
      std::size_t got = 0;
      if (SystemError error = readChunk(offset, {buffer.data(), chunkSize_}, got)) return error;
      // A reading hashes no empty chunk at the file's end.
      if (got == 0) break;
      std::string_view chunk(buffer.data(), got);
      if (offset >= range.start && offset < range.stop) seen.addChunk(offset / chunkSize_, chunk);
      const bool goOn = onChunk(offset, chunk);
      if (after == AfterReading::releaseCache) releaseCache(offset, got);
      if (!goOn || got < chunkSize_) break;
    }
    return {};
  }

  /// Fills `buffer` with the bytes from `offset` on, unless the file ends
  /// first: `got` is less than the buffer's size only at the end of the
  /// file. Returns the failure of a read, if any. For going back to bytes
  /// a reading has passed (in the cache still, if it kept them there), and
  /// for the byte before a part: leaves any reading under way undisturbed,
  /// as readRange does, so that several threads may read at once.
  SystemError readAt(std::uint64_t offset, std::span<char> buffer, std::size_t& got) {
    return readChunk(offset, buffer, got);
  }

  /// What watchForWriters() found.
  enum class WriterWatch {
    watching,       ///< no writer now; one that comes is seen, and waits
    writerPresent,  ///< some process holds the file open for writing
    cannotWatch,    ///< the system cannot tell here (see abilities.h)
  };

  /// Starts keeping watch for processes that open the file for writing: a
  /// simulation still producing it, say, whose later writes would go into
  /// the replaced, nameless file. Until stopWatchingForWriters() (or until
  /// the file is closed), a writer that comes is kept from writing: made to
  /// wait where the system can, refused where it cannot.
  WriterWatch watchForWriters();

  /// Whether, since watchForWriters(), a process has come to write the file
  /// and waits: whatever it writes then must go into the file that keeps
  /// the name.
  bool writerWaiting() const;

  /// Lets writers go on.
  void stopWatchingForWriters();

 private:
  // What the platform decides: opening, reading, the cache, the questions
  // above. Opens `path` and notes its status.
  std::optional<PassFailure> openFile(const std::string& path);
  // Fills `buffer` from `offset` unless the file ends first: `got` is less
  // than the buffer's size only at the end of the file.
  SystemError readChunk(std::uint64_t offset, std::span<char> buffer, std::size_t& got);
  // One read of at most the buffer's size from `offset`, which may take
  // less; `got` is 0 only at the end of the file.
  SystemError readSome(std::uint64_t offset, std::span<char> buffer, std::size_t& got);
  void releaseCache(std::uint64_t offset, std::size_t length);

  Fd fd_;
  // What keeps watch for writers, where the platform needs more than fd_:
  // a second handle on Windows.
  Fd watch_;
  bool watching_ = false;
  FileStatus status_;
  std::size_t chunkSize_ = kChunkSize;
  AlignedBuffer buffer_;
};

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_INPUT_FILE_H_
