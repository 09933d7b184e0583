#include "host/largearray.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include <sys/mman.h>

namespace {

constexpr std::size_t hugePage = std::size_t(1) << 21;
// What the process keeps of released storage: the text of a large OBJ file, which the mesh made
// from it takes next.
constexpr std::size_t keptBytes = std::size_t(64) << 20;

bool large(std::size_t bytes) { return bytes >= hugePage; }

std::size_t mappedSize(std::size_t bytes) { return (bytes + hugePage - 1) / hugePage * hugePage; }

// Set when the pool is destroyed at exit; constant-initialised, so it can be read after that.
constinit bool poolDestroyed = false;

// Released mappings of whole huge pages, kept for the next large arrays: fresh pages cost a fault
// and a clearing each, and on a virtual machine whose host has taken the memory back the clearing
// costs far more than the writing that follows. Oldest first, in a fixed table so that keeping
// them takes nothing from the heap; destroyed at exit, freeing what it keeps, after which
// releases unmap at once.
class MappingPool {
public:
  ~MappingPool() {
    std::lock_guard<std::mutex> held(lock_);
    for (std::size_t i = 0; i < count_; ++i)
      munmap(kept_[i].start, kept_[i].size);
    count_ = 0;
    poolDestroyed = true;
  }

  // size bytes (a multiple of hugePage) from the smallest kept mapping that holds them, the rest
  // of it kept; null when none does.
  void *take(std::size_t size) {
    std::lock_guard<std::mutex> held(lock_);
    std::size_t best = count_;
    for (std::size_t i = 0; i < count_; ++i)
      if (kept_[i].size >= size && (best == count_ || kept_[i].size < kept_[best].size))
        best = i;
    if (best == count_)
      return nullptr;
    char *start = kept_[best].start;
    if (kept_[best].size == size)
      drop(best);
    else
      kept_[best] = Mapping{start + size, kept_[best].size - size};
    held_ -= size;
    return start;
  }

  // Keeps the mapping, unmapping the oldest kept while the table is full or more than keptBytes
  // are held.
  void keep(char *start, std::size_t size) {
    std::lock_guard<std::mutex> held(lock_);
    if (count_ == kept_.size())
      unmapOldest();
    kept_[count_++] = Mapping{start, size};
    held_ += size;
    while (held_ > keptBytes)
      unmapOldest();
  }

private:
  struct Mapping {
    char *start;
    std::size_t size;
  };

  void drop(std::size_t i) {
    std::copy(kept_.begin() + static_cast<std::ptrdiff_t>(i) + 1, kept_.begin() + static_cast<std::ptrdiff_t>(count_),
              kept_.begin() + static_cast<std::ptrdiff_t>(i));
    --count_;
  }
  void unmapOldest() {
    munmap(kept_[0].start, kept_[0].size);
    held_ -= kept_[0].size;
    drop(0);
  }

  std::mutex lock_;
  std::array<Mapping, 16> kept_{};
  std::size_t count_ = 0;
  std::size_t held_ = 0;
};

// Null once destroyed.
MappingPool *mappingPool() {
  static MappingPool pool;
  return poolDestroyed ? nullptr : &pool;
}

// Fresh memory of size bytes (a multiple of hugePage), aligned to hugePage.
void *mapFresh(std::size_t size) {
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

} // namespace

void *largearray::allocate(std::size_t bytes) {
  if (!large(bytes))
    return ::operator new(bytes);
  const std::size_t size = mappedSize(bytes);
  if (MappingPool *pool = mappingPool())
    if (void *kept = pool->take(size))
      return kept;
  return mapFresh(size);
}

void *largearray::allocateZeroed(std::size_t bytes) {
  if (!large(bytes)) {
    void *memory = ::operator new(bytes);
    std::memset(memory, 0, bytes);
    return memory;
  }
  // Fresh mappings read as zero already; kept ones would need clearing on this thread.
  return mapFresh(mappedSize(bytes));
}

void largearray::release(void *memory, std::size_t bytes) noexcept {
  if (!memory)
    return;
  if (!large(bytes)) {
    ::operator delete(memory);
    return;
  }
  MappingPool *pool = mappingPool();
  if (pool && mappedSize(bytes) <= keptBytes)
    pool->keep(static_cast<char *>(memory), mappedSize(bytes));
  else
    munmap(memory, mappedSize(bytes));
}
