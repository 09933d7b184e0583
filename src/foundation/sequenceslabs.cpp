#include "foundation/sequenceslabs.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>

#include "foundation/hugepagearray.h"

namespace {

// Large enough that a slab holds several blocks of the big stores, small enough that the last
// one's unused end stays small beside the store.
constexpr size_t kSlabBytes = size_t(8) << 20;
constexpr size_t kAlignment = 64;
// Slabs kept once freed, for the next large stores: a tree rebuilt for the next frame then finds
// its pages already in, as the heap's reused blocks did before.
constexpr size_t kKeptBytes = size_t(256) << 20;

// The freed slabs of kSlabBytes, newest last. Never destroyed: Sequences in static objects may
// free into it at exit.
class SlabCache {
public:
  void* take() {
    std::lock_guard lock(mutex_);
    if (kept_.empty()) return nullptr;
    void* slab = kept_.back();
    kept_.pop_back();
    return slab;
  }
  // Keeps the slab while there is room, else frees it.
  void give(void* slab, size_t capacity) {
    {
      std::lock_guard lock(mutex_);
      if (capacity == kSlabBytes && (kept_.size() + 1) * kSlabBytes <= kKeptBytes) {
        kept_.push_back(slab);
        return;
      }
    }
    std::free(slab);
  }

private:
  std::mutex mutex_;
  std::vector<void*> kept_;
};

SlabCache& slabCache() {
  static SlabCache* cache = new SlabCache;
  return *cache;
}

}  // namespace

void* SequenceSlabs::cut(size_t bytes) {
  bytes = std::max<size_t>((bytes + kAlignment - 1) / kAlignment * kAlignment, kAlignment);
  if (slabs_.empty() || slabs_.back().capacity - used_ < bytes) {
    try {
      slabs_.reserve(slabs_.size() + 1);
      size_t capacity = kSlabBytes;
      void* storage = bytes <= kSlabBytes ? slabCache().take() : nullptr;
      if (!storage) storage = allocateHugePageStorage(std::max(bytes, kSlabBytes), kAlignment, capacity);
      slabs_.push_back({static_cast<char*>(storage), capacity});
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    used_ = 0;
  }
  char* cut = slabs_.back().storage + used_;
  used_ += bytes;
  return cut;
}

void SequenceSlabs::release() {
  // Not into the huge-page pool, whose arrays of about a slab's size would take them.
  for (const Slab& slab : slabs_) slabCache().give(slab.storage, slab.capacity);
  slabs_.clear();
  used_ = 0;
}
