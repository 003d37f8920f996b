#include "summary/batch.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "summary/console.h"
#include "summary/held_progress.h"
#include "summary/pass_failure.h"
#include "summary/signal_policy.h"
#include "summary/summary_pass.h"
#include "summary/worker_thread.h"

namespace tsummary {
namespace {

static_assert(kFilesAhead + 1 <= static_cast<std::size_t>(kTemporaryRemovalSlots),
              "every temporary file in flight needs a slot of the signal clean-up");

// A file worked on ahead of its turn.
struct EarlyWork {
  EarlyWork() : progress(kHeldProgressBytes) {}
  PreparedFile prepared;
  HeldProgress progress;
  // Under the batch's lock: the file is open (its status is known), the
  // work is over, and how it went.
  bool opened = false;
  bool done = false;
  bool succeeded = false;
};

std::optional<PassFailure> inOrder(const std::string& fileName) {
  ConsoleProgress progress;
  return summariseFile(fileName, progress);
}

class Batch {
 public:
  explicit Batch(const std::vector<std::string>& fileNames)
      : fileNames_(fileNames), work_(fileNames.size()) {}
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  // Whatever is still ahead is dropped, its temporary file removed.
  ~Batch() { stop(); }

  // Starts `count` threads to work ahead; false, with none left running,
  // if one cannot be started.
  bool start(std::size_t count);

  // The file numbered `index`, whose turn it is: every earlier one is
  // settled.
  std::optional<PassFailure> inTurn(std::size_t index);

 private:
  void workAhead();
  void prepare(std::size_t index, EarlyWork& work);
  void waitUntilDone(const EarlyWork& work);
  void drop(std::size_t index);
  void stop();

  const std::vector<std::string>& fileNames_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Under mutex_: the work ahead by file; the file in turn; the first file
  // that no one has taken, ahead or in turn.
  std::vector<std::unique_ptr<EarlyWork>> work_;
  std::size_t turn_ = 0;
  std::size_t next_ = 0;
  bool going_ = false;
  bool stopping_ = false;
  std::array<WorkerThread, kFilesAhead> workers_;
  std::size_t started_ = 0;
  // The progress lines of the file in turn, on their way out; kept for
  // the next file's.
  std::string taken_;
};

bool Batch::start(std::size_t count) {
  for (started_ = 0; started_ < std::min(count, workers_.size()); ++started_) {
    if (!workers_[started_].start([](void* batch) { static_cast<Batch*>(batch)->workAhead(); },
                                  this)) {
      stop();
      return false;
    }
  }
  std::lock_guard lock(mutex_);
  going_ = true;
  changed_.notify_all();
  return true;
}

void Batch::workAhead() {
  holdSignalsInThisThread();
  for (;;) {
    // Had before a file is taken: a file taken is never left undone.
    std::unique_ptr<EarlyWork> fresh;
    try {
      fresh = std::make_unique<EarlyWork>();
    } catch (const std::bad_alloc&) {
      return;
    }
    EarlyWork* work = fresh.get();
    std::size_t index = 0;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] {
        return stopping_ || (going_ && (next_ >= fileNames_.size() || next_ <= turn_ + kFilesAhead));
      });
      if (stopping_ || next_ >= fileNames_.size()) return;
      index = next_++;
      work_[index] = std::move(fresh);
    }
    prepare(index, *work);
  }
}

void Batch::prepare(std::size_t index, EarlyWork& work) {
  const std::string& fileName = fileNames_[index];
  const bool opened = !openForSummary(fileName, work.prepared);
  {
    std::lock_guard lock(mutex_);
    work.opened = opened;
    changed_.notify_all();
  }
  // A failure here is not reported: the file is done afresh in its turn,
  // where the failure, if it is still there, is met and reported in order.
  const bool succeeded = opened && !prepareRewrite(fileName, work.prepared, work.progress);
  work.progress.finish();
  std::lock_guard lock(mutex_);
  work.succeeded = succeeded;
  work.done = true;
  changed_.notify_all();
}

void Batch::waitUntilDone(const EarlyWork& work) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&work] { return work.done; });
}

void Batch::drop(std::size_t index) {
  std::unique_ptr<EarlyWork> gone;
  std::lock_guard lock(mutex_);
  gone = std::move(work_[index]);
}

std::optional<PassFailure> Batch::inTurn(std::size_t index) {
  const std::string& fileName = fileNames_[index];
  EarlyWork* work = nullptr;
  bool done = false;
  bool succeeded = false;
  {
    std::unique_lock lock(mutex_);
    turn_ = index;
    if (next_ <= index) {
      next_ = index + 1;
    } else {
      work = work_[index].get();
    }
    changed_.notify_all();
    if (work) {
      changed_.wait(lock, [work] { return work->opened || work->done; });
      done = work->done;
      succeeded = work->succeeded;
    }
  }
  if (!work) return inOrder(fileName);
  // Work done before the earlier files were settled is the file's work
  // only if the file is still the one it read: an earlier file may have
  // been this one under another name, or another process may have changed
  // it since.
  if ((done && !succeeded) || !stillAsOpened(fileName, work->prepared, done)) {
    work->progress.discard();
    waitUntilDone(*work);
    drop(index);
    return inOrder(fileName);
  }
  while (work->progress.take(taken_)) {
    writeText({taken_});
    flushText();
  }
  waitUntilDone(*work);
  if (!work->succeeded) {
    // Its lines are out, and they were the file's as it is; done afresh
    // without them, the file meets the same failure, or none where it came
    // of the other files in flight (their temporary files filling the
    // disk, say).
    drop(index);
    SilentProgress silent;
    return summariseFile(fileName, silent);
  }
  std::optional<PassFailure> failure = putInPlace(work->prepared);
  drop(index);
  return failure;
}

void Batch::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (const std::unique_ptr<EarlyWork>& work : work_) {
      if (work) work->progress.discard();
    }
    changed_.notify_all();
  }
  for (std::size_t i = 0; i < started_; ++i) workers_[i].join();
  started_ = 0;
  work_.clear();
}

}  // namespace

int processFiles(const std::vector<std::string>& fileNames) {
  std::optional<Batch> batch;
  if (fileNames.size() > 1) {
    try {
      batch.emplace(fileNames);
      if (!batch->start(kFilesAhead)) batch.reset();
    } catch (const std::bad_alloc&) {
      batch.reset();
    }
  }
  for (std::size_t index = 0; index < fileNames.size(); ++index) {
    const std::string& fileName = fileNames[index];
    // Memory running out outside a pass fails the file, as it would
    // anywhere in it.
    try {
      std::optional<PassFailure> failure = batch ? batch->inTurn(index) : inOrder(fileName);
      if (failure) {
        showFailure(*failure, fileName);
        writeLine({"Error processing ", fileName});
        return -1;
      }
    } catch (const std::bad_alloc&) {
      writeLine({"Error processing ", fileName});
      return -1;
    }
    writeLine({"Processing ", fileName});
  }
  return 0;
}

}  // namespace tsummary
