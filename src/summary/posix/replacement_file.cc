#include "summary/replacement_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "summary/posix/descriptor.h"
#include "summary/posix/file_attributes.h"
#include "summary/posix/system_extras.h"
#include "summary/posix/temporary_removal.h"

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
  std::uint64_t bits = posix::randomBits();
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
    ::unlinkat(posix::descriptorOf(target_.directory), temporaryName_.c_str(), 0);
    posix::disarmTemporaryRemoval();
  }
}

int ReplacementFile::takeAttributesFrom(const Fd& source) {
  return posix::copyFileAttributes(posix::descriptorOf(source), original_,
                                   posix::descriptorOf(fd_));
}

std::optional<PassFailure> ReplacementFile::createTemporary() {
  std::string stem = ".";
  stem.append(target_.name, 0, kMaxNameInTemporary).append(kTemporaryMarker);
  int error = 0;
  posix::FatalSignalsHeld held;
  for (int attempt = 0; attempt < 100 && !fd_.valid(); ++attempt) {
    std::string name = stem + randomTag() + kTemporarySuffix;
    fd_ = Fd(::openat(posix::descriptorOf(target_.directory), name.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    error = errno;
    if (fd_.valid()) temporaryName_ = std::move(name);
    if (!fd_.valid() && error != EEXIST) break;
  }
  if (!fd_.valid()) return PassFailure{FailedStep::createTemporary, error};
  posix::armTemporaryRemoval(posix::descriptorOf(target_.directory), temporaryName_);
  return std::nullopt;
}

std::optional<PassFailure> ReplacementFile::flushToDisk() {
  if (int error = posix::flushToStableStorage(posix::descriptorOf(fd_))) {
    return PassFailure{FailedStep::flushToDisk, error};
  }
  if (!fd_.close()) return PassFailure{FailedStep::flushToDisk, errno};
  return std::nullopt;
}

std::optional<PassFailure> ReplacementFile::commit() {
  if (::renameat(posix::descriptorOf(target_.directory), temporaryName_.c_str(),
                 posix::descriptorOf(target_.directory), target_.name.c_str()) != 0) {
    return PassFailure{FailedStep::rename, errno};
  }
  committed_ = true;
  posix::disarmTemporaryRemoval();
  if (::fsync(posix::descriptorOf(target_.directory)) != 0) {
    return PassFailure{FailedStep::flushDirectory, errno};
  }
  return std::nullopt;
}

}  // namespace tsummary
