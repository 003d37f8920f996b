#include "summary/memory_reserve.h"

#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>

namespace tsummary {
namespace {

// An exception takes about 150 bytes, but it must be had on whichever
// thread fails. The C library keeps a heap for each thread (or none, for a
// thread whose own could not be had, which then asks the system for every
// block), and a block freed into one heap serves no request made through
// another. So the reserve is large enough to be mapped on its own and,
// freed, to go back to the system, where the next request has it whatever
// it is made through: a thread's new heap, the growth of one, or a few pages
// of its own. It is larger than the steps the C library asks the system
// for to serve a small request (128 KiB and a little more), so that the
// step is not refused under the same limit. Taken and not written to, it
// holds address space rather than memory.
constexpr std::size_t kReserveBytes = 1 << 20;

// Under givingBack once the handler is in place: the reading pass may run
// out of memory on several threads at once.
std::mutex givingBack;
void* reserve = nullptr;

// Called by operator new once it has found no memory. Returning would make
// it try again, and the request that just failed could take the freed
// reserve, leaving nothing for the exception a later failure needs. So the
// failure is thrown from here, while the reserve is free for the exception.
// Called again with nothing left, it throws all the same, as operator new
// would without a handler.
//
// Threads that run out together give the reserve back once, and each
// throws only once it is back: one that threw while another was still
// freeing it would find no memory for its exception, and, where the
// runtime has no pool of its own, abort. The reserve holds the exceptions
// of many threads (and the record that carries one to the thread that
// joins them), so every failing thread ends in its own std::bad_alloc and
// the caller reports the first of them, in file order, as it would a
// failure on one thread.
void giveBackReserve() {
  {
    std::lock_guard hold(givingBack);
    std::free(reserve);
    reserve = nullptr;
  }
  throw std::bad_alloc();
}

}  // namespace

bool installMemoryReserve() {
  // malloc rather than new: until the handler is in place, a failed new
  // would throw, with perhaps no memory for the exception.
  reserve = std::malloc(kReserveBytes);
  if (reserve == nullptr) return false;
  std::set_new_handler(giveBackReserve);
  return true;
}

}  // namespace tsummary
