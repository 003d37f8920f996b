#include "summary/input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace tsummary {
namespace {

constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

std::uint64_t mix(std::uint64_t hash, std::uint64_t word) {
  hash ^= word;
  hash *= kMultiplier;
  return hash ^ (hash >> 29);
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

int InputFile::open(const std::string& path, std::size_t chunkSize) {
  fd_.reset();
  // A name with a NUL byte would silently name a shorter path.
  if (path.find('\0') != std::string::npos) return EINVAL;
  // A device or FIFO is refused before it is opened, since opening one can
  // have effects of its own; the check after opening covers a swap between
  // the two. O_NONBLOCK keeps a FIFO from waiting for a writer meanwhile.
  struct stat named;
  if (::stat(path.c_str(), &named) != 0) return errno;
  if (!S_ISREG(named.st_mode)) return EINVAL;
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return errno;
  if (::fstat(fd.get(), &status_) != 0) return errno;
  if (!S_ISREG(status_.st_mode)) return EINVAL;
  // Reads of a regular file should wait as usual, whatever the file system.
  ::fcntl(fd.get(), F_SETFL, 0);
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  fd_ = std::move(fd);
  buffer_.reset();
  if (chunkSize == 0) {
    constexpr std::size_t kSmallest = 4096;
    auto size = static_cast<std::uint64_t>(status_.st_size);
    chunkSize = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(size + 1, kSmallest, kChunkSize));
  }
  chunkSize_ = chunkSize;
  return 0;
}

int InputFile::readChunk(std::uint64_t offset, std::span<char> buffer,
                         std::size_t& got) {
  got = 0;
  while (got < buffer.size()) {
    ssize_t n = ::pread(fd_.get(), buffer.data() + got, buffer.size() - got,
                        static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

std::uint64_t InputFile::hashChunk(std::uint64_t hash, std::string_view chunk) {
  // Four independent lanes keep the multipliers busy. Each step is a
  // bijection of a lane for a fixed word and of the word for a fixed lane,
  // so a chunk that differs in any one word always hashes differently.
  const char* at = chunk.data();
  std::size_t left = chunk.size();
  std::uint64_t lanes[4] = {hash, ~hash, hash ^ kMultiplier, ~hash ^ kMultiplier};
  while (left >= 32) {
    for (std::uint64_t& lane : lanes) {
      std::uint64_t word;
      std::memcpy(&word, at, 8);
      lane = std::rotl((lane ^ word) * kMultiplier, 31);
      at += 8;
    }
    left -= 32;
  }
  while (left > 0) {
    std::uint64_t word = 0;
    std::size_t take = left < 8 ? left : 8;
    std::memcpy(&word, at, take);
    lanes[0] = mix(lanes[0], word);
    at += take;
    left -= take;
  }
  std::uint64_t combined = chunk.size();
  for (std::uint64_t lane : lanes) combined = mix(combined, lane);
  return combined;
}

void InputFile::releaseCache(std::uint64_t offset, std::size_t length) {
  ::posix_fadvise(fd_.get(), static_cast<off_t>(offset), static_cast<off_t>(length),
                  POSIX_FADV_DONTNEED);
}

bool InputFile::unchangedSinceOpen() const {
  struct stat now;
  if (::fstat(fd_.get(), &now) != 0) return false;
  return now.st_size == status_.st_size &&
         sameTime(now.st_mtim, status_.st_mtim) &&
         sameTime(now.st_ctim, status_.st_ctim);
}

bool InputFile::openForWritingElsewhere() const {
  // The kernel grants a read lease only on a file that no one has open for
  // writing, which is exactly the question. The lease is given back at once;
  // should another process open the file in that instant, the kernel
  // signals SIGIO, which the signal policy ignores.
  // Where leases are not available (another owner's file without the
  // privilege, a network file system) the answer is "not known", taken as no.
  if (::fcntl(fd_.get(), F_SETLEASE, F_RDLCK) != 0) return errno == EAGAIN;
  ::fcntl(fd_.get(), F_SETLEASE, F_UNLCK);
  return false;
}

}  // namespace tsummary
