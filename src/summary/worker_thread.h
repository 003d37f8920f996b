#ifndef TSUMMARY_SUMMARY_WORKER_THREAD_H_
#define TSUMMARY_SUMMARY_WORKER_THREAD_H_

#include <cstddef>

namespace tsummary {

/// A thread with a small stack, for work whose data the starting thread
/// took for it: many of them cost little address space, all of it given
/// back to the system once the thread is joined, and one that cannot be
/// started (no memory, a limit on threads) is reported, not thrown.
class WorkerThread {
 public:
  /// The stack each worker gets.
  static constexpr std::size_t kStackSize = 256 << 10;

  WorkerThread() = default;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  ~WorkerThread() { join(); }

  /// Starts `run(argument)` on a new thread; false when no thread could be
  /// started, and then nothing runs.
  bool start(void (*run)(void*), void* argument);

  /// Waits for the thread's end, if one was started.
  void join();

 private:
  // What the platform keeps of a started thread: what names it, and its
  // stack where the platform maps one itself.
  alignas(8) unsigned char handle_[32] = {};
  bool started_ = false;
  void (*run_)(void*) = nullptr;
  void* argument_ = nullptr;

  // Each platform's entry point calls this.
  friend struct WorkerEntry;
  void runHere() { run_(argument_); }
};

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_WORKER_THREAD_H_
