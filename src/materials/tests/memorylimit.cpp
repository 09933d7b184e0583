#include "memorylimit.h"

#include <cstdlib>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The blocks are chained through a global, so that the compiler keeps the allocations.
void *volatile heldMemory = nullptr;

}  // namespace

void capAddressSpace(size_t slack) {
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlimit limit{static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + slack, RLIM_INFINITY};
  if (setrlimit(RLIMIT_AS, &limit) != 0)
    std::_Exit(2);
}

void exhaustMemory() {
  capAddressSpace(size_t(1) << 20);
  for (size_t size : {size_t(1) << 17, size_t(1) << 16, size_t(1) << 12, size_t(256), size_t(16)})
    while (void *block = std::malloc(size)) {
      *static_cast<void **>(block) = heldMemory;
      heldMemory = block;
    }
}
