#include "summary/signal_policy.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>

namespace tsummary {
namespace {

// The handler can only use what is already in place, so the name is kept
// in a fixed buffer. `armed` is the only thing the handler trusts: the
// fences make sure the name it guards is complete before it is set, and no
// longer read once it is cleared.
struct PendingRemoval {
  volatile std::sig_atomic_t armed = 0;
  int directoryFd = -1;
  char name[NAME_MAX + 1] = {};
};
PendingRemoval pendingRemoval;

constexpr int kFatalSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

extern "C" void removeTemporaryAndDie(int signal) {
  if (pendingRemoval.armed) {
    std::atomic_signal_fence(std::memory_order_acquire);
    ::unlinkat(pendingRemoval.directoryFd, pendingRemoval.name, 0);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

void installSignalPolicy() {
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGIO, SIG_IGN);
  for (int signal : kFatalSignals) {
    struct sigaction current;
    ::sigaction(signal, nullptr, &current);
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction handler = {};
    handler.sa_handler = removeTemporaryAndDie;
    // One removal at a time: the other fatal signals wait for it.
    sigemptyset(&handler.sa_mask);
    for (int other : kFatalSignals) sigaddset(&handler.sa_mask, other);
    ::sigaction(signal, &handler, nullptr);
  }
}

void armTemporaryRemoval(int directoryFd, std::string_view name) {
  disarmTemporaryRemoval();
  pendingRemoval.directoryFd = directoryFd;
  std::size_t length = std::min<std::size_t>(name.size(), NAME_MAX);
  std::copy_n(name.data(), length, pendingRemoval.name);
  pendingRemoval.name[length] = '\0';
  std::atomic_signal_fence(std::memory_order_release);
  pendingRemoval.armed = 1;
}

void disarmTemporaryRemoval() {
  pendingRemoval.armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace tsummary
