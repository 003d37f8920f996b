#ifndef TSUMMARY_SUMMARY_READ_PART_H_
#define TSUMMARY_SUMMARY_READ_PART_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "summary/aligned_buffer.h"
#include "summary/input_file.h"
#include "summary/line_splitter.h"
#include "summary/pass_failure.h"
#include "summary/progress.h"
#include "summary/row_scanner.h"
#include "summary/summary_state.h"

namespace tsummary {

/// Reads one part of a file's data rows after the first, on whatever
/// thread reads it: with a buffer and a reading of its own (read()), or
/// handed the chunks of the reading that read the file's head (begin(),
/// onChunk(), end()), so that the file's start is read once.
///
/// A part is given as the offsets [start, stop): it holds every line that
/// begins there, however far the line reaches, so that parts given by
/// consecutive offsets share no line and miss none. Its reading hashes
/// every chunk that begins there, whether or not a line of its own lies in
/// it, so that the fingerprints of all parts, and of the head before the
/// first, add up to the file's.
///
/// Everything the reading needs is taken by prepare() and takeBuffer(), on
/// the thread that sets the part up: read() allocates and frees nothing, so
/// a thread that reads a part gets no heap of the C library's own, which
/// would outlive it.
class PartReader {
 public:
  /// Sets the part up for a file of `reactants` reactants: takes the
  /// memory of its figures.
  void prepare(InputFile& input, std::size_t reactants, std::uint64_t start,
               std::uint64_t stop);

  /// Takes the buffer for read(), on the calling thread.
  void takeBuffer();
  /// Whether the buffer could be had; without it, read() fails as memory
  /// ran out.
  bool ready() const { return static_cast<bool>(buffer_); }

  /// Reads the part with its own buffer. Stops at its first failure, which
  /// its part() then holds.
  void read();

  /// The part's end, where the next part begins.
  std::uint64_t stop() const { return stop_; }

  /// For a part read within another reading: starts it, knowing that a line
  /// begins at its start.
  void begin() { begun_ = true; }
  /// The reading's next chunk, from the one that holds the part's start on;
  /// false once the part needs no more.
  bool onChunk(std::uint64_t offset, std::string_view chunk);
  /// After the reading's last chunk: the reading's failure, if any.
  void end(SystemError error);

  /// What the reading found: the part's summary (its lines numbered from its
  /// first), and the chunks its own reading hashed.
  const SummaryPart& part() const { return part_; }
  const Fingerprint& fingerprint() const { return fingerprint_; }

 private:
  InputFile* input_ = nullptr;
  std::uint64_t start_ = 0;
  std::uint64_t stop_ = 0;
  AlignedBuffer buffer_;
  SilentProgress quiet_;
  std::optional<RowScanner> scanner_;
  LineSplitter splitter_;
  // Whether a line of the part has begun: at the file's start, or after a
  // line feed. Until then the bytes belong to the line that crosses start_,
  // which the part before reads.
  bool begun_ = false;
  // Whether the bytes from stop_ on are being read, to end the line that
  // crosses it.
  bool pastStop_ = false;
  SummaryPart part_;
  Fingerprint fingerprint_;
};

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_READ_PART_H_
