#include "foundation/hugepagearray.h"

#include <algorithm>
#include <new>

#include <sys/mman.h>

namespace {

constexpr size_t hugePage = size_t(1) << 21;
// Below this a huge page would be more than half empty.
constexpr size_t hugePageFrom = hugePage / 2;

}  // namespace

void* allocateHugePageStorage(size_t bytes, size_t alignment, size_t& capacity) {
  bytes = std::max(bytes, size_t(1));
  if (bytes >= hugePageFrom) alignment = hugePage;
  // aligned_alloc wants a size that is a multiple of the alignment.
  capacity = (bytes + alignment - 1) / alignment * alignment;
  void* storage = std::aligned_alloc(alignment, capacity);
  if (!storage) throw std::bad_alloc();
  if (alignment == hugePage) madvise(storage, capacity, MADV_HUGEPAGE);
  return storage;
}
