#include "summary/memory_reserve.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>
#include <vector>

namespace tsummary {
namespace {

// Threads that run out of memory at the same moment, as the reading pass's
// parts may, call the handler together: each must get its std::bad_alloc,
// and the reserve must be freed once (twice, the C library aborts, and
// ThreadSanitizer sees two threads at it unordered). The handler is called
// by hand, as operator new would call it: the process's own stays as it was.
TEST(MemoryReserve, ThreadsRunningOutTogetherEachThrowTheirFailure) {
  const std::new_handler previous = std::get_new_handler();
  ASSERT_TRUE(installMemoryReserve());
  const std::new_handler giveBack = std::set_new_handler(previous);
  ASSERT_NE(giveBack, nullptr);

  constexpr int kThreads = 8;
  // A spinning rendezvous rather than std::latch, whose wait goes through
  // the library's atomic wait: under wine, MinGW's build of it was seen to
  // sleep through its wake-up once in some twenty runs.
  std::atomic<int> arrived{0};
  std::atomic<int> thrown{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      ++arrived;
      while (arrived.load() < kThreads) std::this_thread::yield();
      try {
        giveBack();
      } catch (const std::bad_alloc&) {
        ++thrown;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(thrown.load(), kThreads);
  // With the reserve gone, a later failure throws all the same.
  EXPECT_THROW(giveBack(), std::bad_alloc);
}

}  // namespace
}  // namespace tsummary
