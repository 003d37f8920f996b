#include "summary/input_file.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "summary/byte_word.h"

namespace tsummary {
namespace {

constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

std::uint64_t mix(std::uint64_t hash, std::uint64_t word) {
  hash ^= word;
  hash *= kMultiplier;
  return hash ^ (hash >> 29);
}

// Seeded by the chunk's place, so that two chunks swapped change the sum.
std::uint64_t hashChunk(std::uint64_t seed, std::string_view chunk) {
  // Four independent lanes keep the multipliers busy. Each step is a
  // bijection of a lane for a fixed word and of the word for a fixed lane,
  // so a chunk that differs in any one word always hashes differently.
  // Words are read in one byte order on every processor, so a fingerprint
  // means the same everywhere.
  const char* at = chunk.data();
  std::size_t left = chunk.size();
  std::uint64_t lanes[4] = {seed, ~seed, seed ^ kMultiplier, ~seed ^ kMultiplier};
  while (left >= 32) {
    for (std::uint64_t& lane : lanes) {
      lane = std::rotl((lane ^ loadWord(at)) * kMultiplier, 31);
      at += 8;
    }
    left -= 32;
  }
  while (left > 0) {
    char tail[8] = {};
    std::size_t take = left < 8 ? left : 8;
    std::memcpy(tail, at, take);
    lanes[0] = mix(lanes[0], loadWord(tail));
    at += take;
    left -= take;
  }
  std::uint64_t combined = chunk.size();
  for (std::uint64_t lane : lanes) combined = mix(combined, lane);
  return combined;
}

}  // namespace

void Fingerprint::addChunk(std::uint64_t index, std::string_view chunk) {
  size += chunk.size();
  // Wraps around: a sum modulo 2^64, the same whatever the order of adding.
  hash += hashChunk(index, chunk);
}

std::optional<PassFailure> InputFile::open(const std::string& path, std::size_t chunkSize) {
  fd_.reset();
  buffer_ = AlignedBuffer();
  // A name with a NUL byte would silently name a shorter path.
  if (path.find('\0') != std::string::npos) {
    return PassFailure{FailedStep::openForReading, EINVAL};
  }
  if (auto failure = openFile(path)) return failure;
  if (chunkSize == 0) {
    constexpr std::size_t kSmallest = 4096;
    chunkSize = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(status_.size + 1, kSmallest, kChunkSize));
  }
  chunkSize_ = chunkSize;
  return std::nullopt;
}

SystemError InputFile::readChunk(std::uint64_t offset, std::span<char> buffer,
                                  std::size_t& got) {
  got = 0;
  while (got < buffer.size()) {
    std::size_t n = 0;
    if (SystemError error = readSome(offset + got, buffer.subspan(got), n)) return error;
    if (n == 0) break;
    got += n;
  }
  return {};
}

}  // namespace tsummary
