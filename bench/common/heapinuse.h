// The bytes of memory that the process holds for its data: the allocator's blocks in use, its
// mapped blocks included, and the storage on 2 MiB pages that large arrays and stores take from
// mappings of their own, which the allocator does not see.
#pragma once

#include <cstddef>

#include <malloc.h>

#include "foundation/hugepagearray.h"

inline size_t heapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd + hugePageStorageInUse();
}
