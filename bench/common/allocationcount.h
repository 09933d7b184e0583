// Counts the heap allocations of a benchmark's measured code. Every allocation of the statically
// linked code (the program's operator new included) ends in malloc, which the benchmark's link
// wraps (-Wl,--wrap=malloc). Include it in one source of the program.
#pragma once

#include <atomic>
#include <cstddef>

namespace benchalloc {
// Allocations made while `counting` was set on the allocating thread.
inline std::atomic<long> allocations{0};
inline thread_local bool counting = false;
}  // namespace benchalloc

extern "C" void* __real_malloc(size_t size);
extern "C" void* __wrap_malloc(size_t size) {
  if (benchalloc::counting) benchalloc::allocations.fetch_add(1, std::memory_order_relaxed);
  return __real_malloc(size);
}
