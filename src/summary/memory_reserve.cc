#include "summary/memory_reserve.h"

#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>

namespace tsummary {
namespace {

// The exception takes about 150 bytes; the rest leaves room to spare. Small
// enough to be carved from the heap the C library grows in steps rather than
// mapped on its own: freed, it stays in the heap for the next allocation,
// instead of going back to the system, from which a new request (the C
// library asks for more than it needs) might be refused under the same
// limit.
constexpr std::size_t kReserveBytes = 16 << 10;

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
