#include "summary/signal_policy.h"

#include <signal.h>

#include <cerrno>
#include <csignal>

#include "summary/posix/signal_policy.h"
#include "summary/temporary_removal.h"

namespace tsummary {
namespace {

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
  TemporaryRemoval::removeOnSignal();
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  // Still blocked while the handler runs, the signal is delivered again,
  // this time with its default action, as soon as the handler returns: for a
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

}  // namespace posix
}  // namespace tsummary
