#include "foundation/sequenceslabs.h"

#include <algorithm>
#include <new>

#include "foundation/hugepagearray.h"

namespace {

// Large enough that a slab holds several blocks of the big stores, small enough that the last
// one's unused end stays small beside the store.
constexpr size_t kSlabBytes = size_t(8) << 20;
constexpr size_t kAlignment = 64;

}  // namespace

void* SequenceSlabs::cut(size_t bytes) {
  bytes = std::max<size_t>((bytes + kAlignment - 1) / kAlignment * kAlignment, kAlignment);
  if (slabs_.empty() || slabs_.back().capacity - used_ < bytes) {
    try {
      slabs_.reserve(slabs_.size() + 1);
      size_t capacity = kSlabBytes;
      void* storage = allocateHugePageStorage(std::max(bytes, kSlabBytes), kAlignment, capacity);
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

// Freed, not kept for reuse: a tree's stores are its largest memory, and what it keeps would stay
// counted against the render until the process ends.
void SequenceSlabs::release() {
  for (const Slab& slab : slabs_) freeHugePageStorage(slab.storage);
  slabs_.clear();
  used_ = 0;
}

void SequenceSlabs::release(SpentHugePageStorage& spent) {
  for (const Slab& slab : slabs_) spent.add(slab.storage);
  slabs_.clear();
  used_ = 0;
}
