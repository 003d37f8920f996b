#ifndef TSUMMARY_SUMMARY_READ_PART_H_
#define TSUMMARY_SUMMARY_READ_PART_H_

#include <cstddef>
#include <cstdint>

#include "summary/aligned_buffer.h"
#include "summary/input_file.h"
#include "summary/summary_state.h"

namespace tsummary {

/// Reads one part of a file's data rows after the first, on whatever
/// thread calls read(), with a buffer of its own and positional reads of
/// the one open file.
///
/// A part is given as the offsets [start, stop): it holds every line that
/// begins there, however far the line reaches, so that parts given by
/// consecutive offsets share no line and miss none. It also hashes every
/// chunk that begins there, whether or not a line of its own lies in it,
/// so that the fingerprints of all parts, and of the head before the first,
/// add up to the file's.
class PartReader {
 public:
  /// Sets the part up for a file of `reactants` reactants, taking its
  /// buffer now, on the calling thread.
  void prepare(InputFile& input, std::size_t reactants, std::uint64_t start,
               std::uint64_t stop);

  /// Whether the part's buffer could be had; a part without one fails to
  /// read, as memory ran out.
  bool ready() const { return static_cast<bool>(buffer_); }

  /// Reads the part. Stops at its first failure, which its part() holds.
  void read();

  /// What read() found: the part's summary (its lines numbered from its
  /// first), and the chunks it hashed.
  const SummaryPart& part() const { return part_; }
  const Fingerprint& fingerprint() const { return fingerprint_; }

 private:
  InputFile* input_ = nullptr;
  std::size_t reactants_ = 0;
  std::uint64_t start_ = 0;
  std::uint64_t stop_ = 0;
  AlignedBuffer buffer_;
  SummaryPart part_;
  Fingerprint fingerprint_;
};

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_READ_PART_H_
