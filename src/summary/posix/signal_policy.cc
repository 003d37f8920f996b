#include "summary/signal_policy.h"
#include "summary/posix/temporary_removal.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>

namespace tsummary {
namespace {

// The handler can only use what is already in place, so each name is kept
// in a fixed buffer, one slot per file in flight. A slot's `state` is the
// only thing the handler trusts: it is set to armed only once the name it
// guards is complete, and cleared before the slot is filled again.
enum SlotState : int { kFree, kNaming, kArmed };
struct PendingRemoval {
  std::atomic<int> state{kFree};
  int directoryFd = -1;
  std::uint64_t device = 0, fileNumber = 0;
  char name[NAME_MAX + 1] = {};
};
PendingRemoval pendingRemovals[kTemporaryRemovalSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slots");

// The threads inside a FatalSignalsHeld, and whether a handler has begun:
// a file made in such a stretch on another thread is named for removal by
// its end, so the handler waits for those under way, and none begins after
// it (the thread stops there, for good).
std::atomic<int> heldStretches{0};
std::atomic<int> dying{0};

void stopForGood() {
  for (;;) ::pause();
}

// A thread the handler waits for may itself wait for one the signal
// stopped (in the C library's allocator, say): the wait is bounded.
void awaitHeldStretches() {
  for (int waited = 0; heldStretches.load() > 0 && waited < 200; ++waited) {
    struct timespec millisecond = {0, 1000000};
    ::nanosleep(&millisecond, nullptr);
  }
}

// Every signal whose default action ends the process, but SIGKILL and
// SIGSTOP, which cannot be caught, and the two the policy ignores: those
// that terminate, and those that also dump core (the faults among them
// should the tool itself go wrong).
constexpr int kFatalSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,
    SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM,
    SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

// The real-time signals too, whose numbers the C library decides at run
// time.
template <typename Each>
void forEachFatalSignal(Each&& each) {
  for (int signal : kFatalSignals) each(signal);
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) each(signal);
#endif
}

// Removes the temporary files, then lets the signal do what it would have
// done: the process dies of it, with a core dump where that is the default.
// Only async-signal-safe calls; errno is the interrupted code's.
extern "C" void removeTemporaryAndDie(int signal) {
  const int savedErrno = errno;
  dying.store(1);
  awaitHeldStretches();
  for (PendingRemoval& pending : pendingRemovals) {
    if (pending.state.load(std::memory_order_acquire) != kArmed) continue;
    posix::removeIfStill(pending.directoryFd, pending.name, pending.device,
                         pending.fileNumber);
  }
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  // Still blocked while the handler runs, the signal is delivered again,
  // now with its default action, as soon as the handler returns: for a
  // fault, the faulting instruction simply runs again.
  ::raise(signal);
  errno = savedErrno;
}

}  // namespace

void installSignalPolicy() {
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGIO, SIG_IGN);
  struct sigaction handler = {};
  handler.sa_handler = removeTemporaryAndDie;
  // One removal at a time: the other fatal signals wait for it.
  sigemptyset(&handler.sa_mask);
  forEachFatalSignal([&handler](int signal) { sigaddset(&handler.sa_mask, signal); });
  forEachFatalSignal([&handler](int signal) {
    struct sigaction current;
    if (::sigaction(signal, nullptr, &current) != 0) return;
    // A signal the caller chose to ignore (nohup, say) stays ignored; one
    // it handles itself is not this policy's to take over.
    if (current.sa_handler != SIG_DFL) return;
    ::sigaction(signal, &handler, nullptr);
  });
}

void holdSignalsInThisThread() {
  sigset_t held;
  sigemptyset(&held);
  forEachFatalSignal([&held](int signal) { sigaddset(&held, signal); });
  ::pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

namespace posix {

FatalSignalsHeld::FatalSignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  forEachFatalSignal([&held](int signal) { sigaddset(&held, signal); });
  ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
  heldStretches.fetch_add(1);
  if (dying.load()) {
    heldStretches.fetch_sub(1);
    stopForGood();
  }
}

bool fatalSignalWaits() {
  sigset_t waiting;
  if (::sigpending(&waiting) != 0) return false;
  bool waits = false;
  forEachFatalSignal([&](int signal) { waits = waits || sigismember(&waiting, signal) == 1; });
  return waits;
}

FatalSignalsHeld::~FatalSignalsHeld() {
  heldStretches.fetch_sub(1);
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

int armTemporaryRemoval(int directoryFd, std::string_view name, std::uint64_t device,
                        std::uint64_t fileNumber) {
  for (int slot = 0; slot < kTemporaryRemovalSlots; ++slot) {
    PendingRemoval& pending = pendingRemovals[slot];
    int expected = kFree;
    if (!pending.state.compare_exchange_strong(expected, kNaming)) continue;
    pending.directoryFd = directoryFd;
    pending.device = device;
    pending.fileNumber = fileNumber;
    std::size_t length = std::min<std::size_t>(name.size(), NAME_MAX);
    std::copy_n(name.data(), length, pending.name);
    pending.name[length] = '\0';
    pending.state.store(kArmed, std::memory_order_release);
    return slot;
  }
  return -1;
}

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

void disarmTemporaryRemoval(int slot) {
  if (slot < 0) return;
  pendingRemovals[slot].state.store(kFree);
}

void removeArmedTemporary(int slot) {
  if (slot < 0) return;
  PendingRemoval& pending = pendingRemovals[slot];
  if (pending.state.load() != kArmed) return;
  removeIfStill(pending.directoryFd, pending.name, pending.device, pending.fileNumber);
  disarmTemporaryRemoval(slot);
}

}  // namespace posix
}  // namespace tsummary
