#include "summary/replacement_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "summary/file_attributes.h"
#include "summary/signal_policy.h"

namespace tsummary {
namespace {

// Leftovers of a killed run are recognisable, hidden, and never end in the
// data file's own suffix, so a later run over "*.txt" does not pick them up.
constexpr const char* kTemporaryMarker = ".tsummary-";
constexpr const char* kTemporarySuffix = ".tmp";
// Leaves room for the marker and suffix within a 255-byte file name.
constexpr std::size_t kMaxNameInTemporary = 200;

std::string randomTag() {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, 0) != sizeof bits) {
    bits = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^
           static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&bits));
  }
  std::string tag;
  for (int i = 0; i < 8; ++i) {
    tag.push_back(kAlphabet[bits % 62]);
    bits /= 62;
  }
  return tag;
}

}  // namespace

ReplacementFile::~ReplacementFile() {
  fd_.reset();
  if (!committed_ && !temporaryName_.empty()) {
    ::unlinkat(target_.directory.get(), temporaryName_.c_str(), 0);
    disarmTemporaryRemoval();
  }
}

std::optional<PassFailure> ReplacementFile::open(const std::string& path,
                                                 const struct stat& original) {
  original_ = original;
  if (auto failure = findTarget(path, target_)) return failure;
  // Kept open until the new file has taken over the original's attributes.
  Fd writable;
  if (auto failure = openTargetForWriting(target_, original_, writable)) {
    return failure;
  }
  if (auto failure = createTemporary()) return failure;
  if (int error = copyFileAttributes(writable.get(), original_, fd_.get())) {
    return PassFailure{FailedStep::copyAttributes, error};
  }
  return std::nullopt;
}

std::optional<PassFailure> ReplacementFile::createTemporary() {
  std::string stem = ".";
  stem.append(target_.name, 0, kMaxNameInTemporary).append(kTemporaryMarker);
  int error = 0;
  FatalSignalsHeld held;
  for (int attempt = 0; attempt < 100 && !fd_.valid(); ++attempt) {
    std::string name = stem + randomTag() + kTemporarySuffix;
    fd_ = Fd(::openat(target_.directory.get(), name.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    error = errno;
    if (fd_.valid()) temporaryName_ = std::move(name);
    if (!fd_.valid() && error != EEXIST) break;
  }
  if (!fd_.valid()) return PassFailure{FailedStep::createTemporary, error};
  armTemporaryRemoval(target_.directory.get(), temporaryName_);
  return std::nullopt;
}

std::optional<PassFailure> ReplacementFile::flushToDisk() {
  if (::fsync(fd_.get()) != 0) return PassFailure{FailedStep::flushToDisk, errno};
  if (!fd_.close()) return PassFailure{FailedStep::flushToDisk, errno};
  return std::nullopt;
}

std::optional<PassFailure> ReplacementFile::commit() {
  if (::renameat(target_.directory.get(), temporaryName_.c_str(),
                 target_.directory.get(), target_.name.c_str()) != 0) {
    return PassFailure{FailedStep::rename, errno};
  }
  committed_ = true;
  disarmTemporaryRemoval();
  if (::fsync(target_.directory.get()) != 0) {
    return PassFailure{FailedStep::flushDirectory, errno};
  }
  return std::nullopt;
}

}  // namespace tsummary
