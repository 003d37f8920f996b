#include "summary/temporary_removal.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include "summary/posix/descriptor.h"
#include "summary/posix/temporary_removal.h"

namespace tsummary {
namespace {

// The handler can only use what is already in place, so the name is kept
// in a fixed buffer. `armed` is the only thing the handler trusts: the
// fences make sure the name it guards is complete before it is set, and
// that nothing reads the name once it is cleared.
struct Slot {
  volatile std::sig_atomic_t armed = 0;
  int directoryFd = -1;
  std::uint64_t device = 0, fileNumber = 0;
  char name[NAME_MAX + 1] = {};
};
Slot slot;

void disarm() {
  slot.armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace

TemporaryRemoval::~TemporaryRemoval() { removeNow(); }

void TemporaryRemoval::arm(const TargetFile& target, std::string_view name,
                           const FileStatus& file) {
  // Cleared first: a handler must never see the slot armed while its name
  // is half written.
  disarm();
  slot.directoryFd = posix::descriptorOf(target.directory);
  slot.device = file.device;
  slot.fileNumber = file.fileNumber;
  const std::size_t length = std::min<std::size_t>(name.size(), NAME_MAX);
  std::copy_n(name.data(), length, slot.name);
  slot.name[length] = '\0';
  std::atomic_signal_fence(std::memory_order_release);
  slot.armed = 1;
  armed_ = true;
}

void TemporaryRemoval::release() {
  disarm();
  armed_ = false;
}

bool TemporaryRemoval::removeNow() {
  if (!armed_) return true;
  armed_ = false;
  if (!slot.armed) return true;
  const int error = posix::removeIfStill(slot.directoryFd, slot.name, slot.device, slot.fileNumber);
  disarm();
  // Gone, or another's file at the name: none of the tool's is there.
  return error == 0 || error == ENOENT || error == ESTALE;
}

void TemporaryRemoval::removeOnSignal() {
  if (!slot.armed) return;
  std::atomic_signal_fence(std::memory_order_acquire);
  posix::removeIfStill(slot.directoryFd, slot.name, slot.device, slot.fileNumber);
}

namespace posix {

int removeIfStill(int directoryFd, const char* name, std::uint64_t device,
                  std::uint64_t fileNumber) {
  // Another party may have put its own file under the name meanwhile (a
  // swap that was undone, a rename): that one is not ours to remove. No
  // system call removes a name only if it still denotes a given file, so
  // the look comes right before the removal.
  struct stat status;
  if (::fstatat(directoryFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (static_cast<std::uint64_t>(status.st_dev) != device ||
      static_cast<std::uint64_t>(status.st_ino) != fileNumber) {
    return ESTALE;
  }
  return ::unlinkat(directoryFd, name, 0) == 0 ? 0 : errno;
}

}  // namespace posix
}  // namespace tsummary
