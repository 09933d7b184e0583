#include "foundation/hugepagearray.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace {

constexpr size_t hugePage = size_t(1) << 21;
// Below this a huge page would be more than half empty.
constexpr size_t hugePageFrom = hugePage / 2;
// What the process keeps of released storage: a dome light's tree at its default resolution
// takes 20 MiB.
constexpr size_t keptBytes = size_t(64) << 20;

// Set when the pool is destroyed, at exit or when the library is unloaded; constant-initialised, so
// it can be read after that.
constinit bool poolDestroyed = false;

// Released storage on 2 MiB pages, kept in the order released so that a tree rebuilt by the next
// render finds its pages already faulted in. Destroyed with the library, freeing what it keeps;
// arrays in static objects destroyed after it free their storage themselves.
class StoragePool {
public:
  ~StoragePool() {
    clear();
    poolDestroyed = true;
  }

  // Storage of at least bytes and at most twice that, the smallest such, the latest released on
  // ties; null when none is kept.
  void* take(size_t bytes, size_t& capacity) {
    std::lock_guard lock(mutex);
    auto best = blocks.end();
    for (auto it = blocks.begin(); it != blocks.end(); ++it)
      if (it->capacity >= bytes && it->capacity / 2 <= bytes && (best == blocks.end() || it->capacity <= best->capacity))
        best = it;
    if (best == blocks.end()) return nullptr;
    void* storage = best->storage;
    capacity = best->capacity;
    held -= capacity;
    blocks.erase(best);
    return storage;
  }

  // Keeps the storage, freeing the oldest kept while more than keptBytes are held.
  void keep(void* storage, size_t capacity) {
    std::vector<void*> freed;
    {
      std::lock_guard lock(mutex);
      blocks.push_back({storage, capacity});
      held += capacity;
      while (held > keptBytes) {
        freed.push_back(blocks.front().storage);
        held -= blocks.front().capacity;
        blocks.erase(blocks.begin());
      }
    }
    for (void* block : freed) std::free(block);
  }

  // Frees everything kept.
  void clear() {
    std::vector<Block> kept;
    {
      std::lock_guard lock(mutex);
      kept.swap(blocks);
      held = 0;
    }
    for (const Block& block : kept) std::free(block.storage);
  }

private:
  struct Block {
    void* storage;
    size_t capacity;
  };
  std::mutex mutex;
  std::vector<Block> blocks;
  size_t held = 0;
};

// Null once destroyed.
StoragePool* storagePool() {
  static StoragePool pool;
  return poolDestroyed ? nullptr : &pool;
}

}  // namespace

void* allocateHugePageStorage(size_t bytes, size_t alignment, size_t& capacity) {
  bytes = std::max(bytes, size_t(1));
  if (bytes >= hugePageFrom) alignment = hugePage;
  // aligned_alloc wants a size that is a multiple of the alignment.
  const size_t wanted = (bytes + alignment - 1) / alignment * alignment;
  StoragePool* pool = alignment == hugePage ? storagePool() : nullptr;
  if (pool)
    if (void* kept = pool->take(wanted, capacity)) return kept;
  capacity = wanted;
  void* storage = std::aligned_alloc(alignment, capacity);
  if (!storage) {
    // What the pool keeps must not make an allocation fail.
    if (StoragePool* kept = storagePool()) kept->clear();
    storage = std::aligned_alloc(alignment, capacity);
  }
  if (!storage) throw std::bad_alloc();
  if (alignment == hugePage) adviseHugePages(storage, capacity);
  return storage;
}

void adviseHugePages(void* memory, size_t bytes) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(memory);
  const uintptr_t first = (start + hugePage - 1) / hugePage * hugePage;
  const uintptr_t end = (start + bytes) / hugePage * hugePage;
  // A hint: without huge pages the block faults in page by page.
  if (first < end) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void releaseHugePageStorage(void* storage, size_t capacity) {
  if (!storage) return;
  StoragePool* pool = capacity >= hugePage && capacity <= keptBytes ? storagePool() : nullptr;
  if (pool)
    pool->keep(storage, capacity);
  else
    std::free(storage);
}
