#include "foundation/hugepagearray.h"

#include "foundation/mappingtable.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#include <sys/mman.h>

namespace {

constexpr size_t hugePage = size_t(1) << 21;
// Below this a huge page would be more than half empty.
constexpr size_t hugePageFrom = hugePage / 2;
// What the process keeps of released storage: a dome light's tree at its default resolution
// takes 20 MiB.
constexpr size_t keptBytes = size_t(64) << 20;

// The mappings made for large storage, for the frees that have only the address: in static
// storage, so that the table takes nothing from the heap and is never destroyed (arrays in static
// objects may free theirs after every other static object is gone).
constinit MappingTable<8192> mappings;
static_assert(std::is_trivially_destructible_v<MappingTable<8192>>);

// size bytes (whole huge pages) of fresh memory aligned to a huge page, or null. A mapping of its
// own: in memory that the allocator hands back, the kernel may keep the tables of small pages
// that an earlier use left, and under those it faults in 4 KiB at a time whatever the advice.
void* mapHugePages(size_t size) {
  // One page more than needed, so that an aligned run of huge pages fits; the ends go back.
  void* mapped = mmap(nullptr, size + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  char* const start = static_cast<char*>(mapped);
  char* const aligned = start + (hugePage - reinterpret_cast<uintptr_t>(start) % hugePage) % hugePage;
  if (aligned > start) munmap(start, static_cast<size_t>(aligned - start));
  if (char* const end = aligned + size; end < start + size + hugePage)
    munmap(end, static_cast<size_t>(start + size + hugePage - end));
  if (!mappings.add(aligned, size)) {
    munmap(aligned, size);
    return nullptr;
  }
  // A hint: without huge pages the storage faults in page by page.
  madvise(aligned, size, MADV_HUGEPAGE);
  return aligned;
}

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
    heldMapped -= best->mapped;
    blocks.erase(best);
    return storage;
  }

  // Keeps the storage, freeing the oldest kept while more than keptBytes are held.
  void keep(void* storage, size_t capacity) {
    const size_t mapped = mappings.sizeAt(storage);
    std::vector<void*> freed;
    {
      std::lock_guard lock(mutex);
      blocks.push_back({storage, capacity, mapped});
      held += capacity;
      heldMapped += mapped;
      while (held > keptBytes) {
        freed.push_back(blocks.front().storage);
        held -= blocks.front().capacity;
        heldMapped -= blocks.front().mapped;
        blocks.erase(blocks.begin());
      }
    }
    for (void* block : freed) freeHugePageStorage(block);
  }

  // The bytes of the kept storage that are mappings of their own.
  size_t keptMappings() {
    std::lock_guard lock(mutex);
    return heldMapped;
  }

  // Frees everything kept.
  void clear() {
    std::vector<Block> kept;
    {
      std::lock_guard lock(mutex);
      kept.swap(blocks);
      held = 0;
      heldMapped = 0;
    }
    for (const Block& block : kept) freeHugePageStorage(block.storage);
  }

private:
  struct Block {
    void* storage;
    size_t capacity;
    size_t mapped;  // capacity when the storage is a mapping, else 0: the allocator counts it
  };
  std::mutex mutex;
  std::vector<Block> blocks;
  size_t held = 0;
  size_t heldMapped = 0;
};

// Null once destroyed.
StoragePool* storagePool() {
  static StoragePool pool;
  return poolDestroyed ? nullptr : &pool;
}

// Storage from make, or after a failure, from make again once the pool has let go of what it
// keeps, which must not make an allocation fail.
template <class Make>
void* madeOrThrow(Make make) {
  void* storage = make();
  if (!storage) {
    if (StoragePool* pool = storagePool()) pool->clear();
    storage = make();
  }
  if (!storage) throw std::bad_alloc();
  return storage;
}

// bytes rounded up to whole huge pages.
size_t hugePagesFor(size_t bytes) { return (bytes + hugePage - 1) / hugePage * hugePage; }

// Storage of wanted bytes (whole huge pages) that the pool keeps, its size in capacity; null when
// it keeps none of about that size.
void* keptStorage(size_t wanted, size_t& capacity) {
  StoragePool* pool = storagePool();
  return pool ? pool->take(wanted, capacity) : nullptr;
}

// Fresh storage of wanted bytes (whole huge pages), a mapping of its own where the table has room.
void* freshStorage(size_t wanted) {
  return madeOrThrow([wanted] {
    if (void* mapped = mapHugePages(wanted)) return mapped;
    // Past the table's room: the allocator's memory, which may fault in by small pages.
    void* storage = std::aligned_alloc(hugePage, wanted);
    if (storage) madvise(storage, wanted, MADV_HUGEPAGE);
    return storage;
  });
}

}  // namespace

void* allocateHugePageStorage(size_t bytes, size_t alignment, size_t& capacity) {
  bytes = std::max(bytes, size_t(1));
  if (bytes < hugePageFrom) {
    // aligned_alloc wants a size that is a multiple of the alignment.
    const size_t wanted = (bytes + alignment - 1) / alignment * alignment;
    capacity = wanted;
    return madeOrThrow([wanted, alignment] { return std::aligned_alloc(alignment, wanted); });
  }
  const size_t wanted = hugePagesFor(bytes);
  if (void* kept = keptStorage(wanted, capacity)) return kept;
  capacity = wanted;
  return freshStorage(wanted);
}

void* allocateZeroedHugePageStorage(size_t bytes) {
  bytes = std::max(bytes, size_t(1));
  if (bytes < hugePageFrom) return madeOrThrow([bytes] { return std::calloc(1, bytes); });
  // Fresh mappings read as zero; kept storage would need clearing on this thread.
  const size_t wanted = hugePagesFor(bytes);
  return madeOrThrow([wanted] {
    void* mapped = mapHugePages(wanted);
    return mapped ? mapped : std::calloc(1, wanted);
  });
}

void freeHugePageStorage(void* storage) {
  if (!storage) return;
  if (const size_t size = mappings.remove(storage))
    munmap(storage, size);
  else
    std::free(storage);
}

size_t hugePageStorageInUse() {
  StoragePool* pool = storagePool();
  const size_t mapped = mappings.bytes();
  // Storage mapped and kept while this reads must not wrap the difference.
  return mapped - std::min(mapped, pool ? pool->keptMappings() : size_t{0});
}

SpentHugePageStorage::~SpentHugePageStorage() {
  for (void* storage : held) freeHugePageStorage(storage);
}

void SpentHugePageStorage::add(void* storage) noexcept {
  if (!storage) return;
  try {
    held.push_back(storage);
  } catch (const std::bad_alloc&) {
    freeHugePageStorage(storage);
  }
}

void* SpentHugePageStorage::allocate(size_t bytes, size_t alignment, size_t& capacity) {
  if (bytes < hugePageFrom) return allocateHugePageStorage(bytes, alignment, capacity);
  const size_t wanted = hugePagesFor(bytes);
  // Kept storage is in memory already; only a fresh mapping gains from the held pages.
  if (void* kept = keptStorage(wanted, capacity)) return kept;
  capacity = wanted;
  void* storage = freshStorage(wanted);
  const size_t size = mappings.sizeAt(storage);
  char* const start = static_cast<char*>(storage);
  size_t filled = 0;
  for (auto it = held.begin(); it != held.end() && filled < size;) {
    const size_t piece = mappings.sizeAt(*it);
    if (piece == 0 || piece > size - filled) {
      ++it;
      continue;
    }
    // Unlisted before the move: its addresses are free from then on, for any thread to map.
    mappings.remove(*it);
    // A move keeps the pages and their tables; the part of the new mapping it lands on goes.
    if (mremap(*it, piece, piece, MREMAP_MAYMOVE | MREMAP_FIXED, start + filled) != MAP_FAILED) {
      filled += piece;
      it = held.erase(it);
    } else if (mappings.add(*it, piece)) {
      ++it;
    } else {
      munmap(*it, piece);
      it = held.erase(it);
    }
  }
  return storage;
}

void releaseHugePageStorage(void* storage, size_t capacity) {
  if (!storage) return;
  StoragePool* pool = capacity >= hugePage && capacity <= keptBytes ? storagePool() : nullptr;
  if (pool)
    pool->keep(storage, capacity);
  else
    freeHugePageStorage(storage);
}
