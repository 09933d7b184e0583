#include "host/largearray.h"

#include <cstdint>
#include <cstring>

#include <sys/mman.h>

namespace {

constexpr std::size_t hugePage = std::size_t(1) << 21;

bool large(std::size_t bytes) { return bytes >= hugePage; }

std::size_t mappedSize(std::size_t bytes) { return (bytes + hugePage - 1) / hugePage * hugePage; }

} // namespace

void *largearray::allocate(std::size_t bytes) {
  if (!large(bytes))
    return ::operator new(bytes);
  const std::size_t size = mappedSize(bytes);
  // One page more than needed, so that an aligned run of huge pages fits; the ends are returned.
  void *mapped = mmap(nullptr, size + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED)
    throw std::bad_alloc();
  char *start = static_cast<char *>(mapped);
  char *aligned = start + (hugePage - reinterpret_cast<std::uintptr_t>(start) % hugePage) % hugePage;
  if (aligned > start)
    munmap(start, static_cast<std::size_t>(aligned - start));
  if (char *end = aligned + size; end < start + size + hugePage)
    munmap(end, static_cast<std::size_t>(start + size + hugePage - end));
  // A hint: without huge pages the array faults in page by page.
  madvise(aligned, size, MADV_HUGEPAGE);
  return aligned;
}

void *largearray::allocateZeroed(std::size_t bytes) {
  void *memory = allocate(bytes);
  // Fresh mappings read as zero already.
  if (!large(bytes))
    std::memset(memory, 0, bytes);
  return memory;
}

void largearray::release(void *memory, std::size_t bytes) noexcept {
  if (!memory)
    return;
  if (large(bytes))
    munmap(memory, mappedSize(bytes));
  else
    ::operator delete(memory);
}
