#include "summary/signal_policy.h"
#include "summary/posix/temporary_removal.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <csignal>
#include <cstdint>

namespace tsummary {
namespace {

// The handler can only use what is already in place, so the name is kept
// in a fixed buffer. `armed` is the only thing the handler trusts: the
// fences make sure the name it guards is complete before it is set, and no
// longer read once it is cleared.
struct PendingRemoval {
  volatile std::sig_atomic_t armed = 0;
  int directoryFd = -1;
  std::uint64_t device = 0, fileNumber = 0;
  char name[NAME_MAX + 1] = {};
};
PendingRemoval pendingRemoval;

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

// Removes the temporary file, then lets the signal do what it would have
// done: the process dies of it, with a core dump where that is the default.
// Only async-signal-safe calls; errno is the interrupted code's.
extern "C" void removeTemporaryAndDie(int signal) {
  const int savedErrno = errno;
  if (pendingRemoval.armed) {
    std::atomic_signal_fence(std::memory_order_acquire);
    posix::removeIfStill(pendingRemoval.directoryFd, pendingRemoval.name,
                         pendingRemoval.device, pendingRemoval.fileNumber);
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

namespace posix {

FatalSignalsHeld::FatalSignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  forEachFatalSignal([&held](int signal) { sigaddset(&held, signal); });
  ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

bool fatalSignalWaits() {
  sigset_t waiting;
  if (::sigpending(&waiting) != 0) return false;
  bool waits = false;
  forEachFatalSignal([&](int signal) { waits = waits || sigismember(&waiting, signal) == 1; });
  return waits;
}

FatalSignalsHeld::~FatalSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void armTemporaryRemoval(int directoryFd, std::string_view name, std::uint64_t device,
                         std::uint64_t fileNumber) {
  disarmTemporaryRemoval();
  pendingRemoval.directoryFd = directoryFd;
  pendingRemoval.device = device;
  pendingRemoval.fileNumber = fileNumber;
  std::size_t length = std::min<std::size_t>(name.size(), NAME_MAX);
  std::copy_n(name.data(), length, pendingRemoval.name);
  pendingRemoval.name[length] = '\0';
  std::atomic_signal_fence(std::memory_order_release);
  pendingRemoval.armed = 1;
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

void disarmTemporaryRemoval() {
  pendingRemoval.armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void removeArmedTemporary() {
  if (!pendingRemoval.armed) return;
  removeIfStill(pendingRemoval.directoryFd, pendingRemoval.name, pendingRemoval.device,
                pendingRemoval.fileNumber);
  disarmTemporaryRemoval();
}

}  // namespace posix
}  // namespace tsummary
