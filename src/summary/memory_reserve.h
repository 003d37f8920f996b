#ifndef TSUMMARY_SUMMARY_MEMORY_RESERVE_H_
#define TSUMMARY_SUMMARY_MEMORY_RESERVE_H_

// Memory running out must end in a reported failure, never in an abort. An
// allocation that fails throws std::bad_alloc, and the exception itself
// needs memory: the C++ runtime sets a pool aside for it at start-up, but
// goes without when that memory is not there (under a tight limit, such as
// `ulimit -d` or `ulimit -v`), and an exception with nowhere to live ends
// the process with std::terminate.
//
// So the program keeps a small reserve of its own, taken once at start-up,
// in plain sight, like the signal policy. The first allocation that fails
// (one that may fail, new (std::nothrow), included) gives the reserve back
// and throws std::bad_alloc, which then has the memory it needs. A failure
// stops the run, and everything after it (unwinding, removing the temporary
// file, the failure lines) allocates nothing, so one reserve is enough,
// also for threads that run out at the same time: it is given back once,
// and each of them throws only once it is back.

namespace tsummary {

/// Takes the reserve and installs the new-handler that gives it back. False
/// when not even the reserve could be had: the run must then fail at once,
/// allocating nothing, before any file is touched.
[[nodiscard]] bool installMemoryReserve();

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_MEMORY_RESERVE_H_
