#include "foundation/hugepagearray.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include <sys/mman.h>

#include <gtest/gtest.h>

namespace {

constexpr size_t mebibyte = size_t(1) << 20;

TEST(HugePageStorage, ReleasedStorageGoesToTheNextRequestOfAboutItsSize) {
  size_t capacity = 0;
  void* first = allocateHugePageStorage(5 * mebibyte, 8, capacity);
  EXPECT_EQ(capacity, 6 * mebibyte);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % (2 * mebibyte), 0u);
  releaseHugePageStorage(first, capacity);
  size_t again = 0;
  void* second = allocateHugePageStorage(5 * mebibyte + 1, 8, again);
  EXPECT_EQ(second, first);
  EXPECT_EQ(again, 6 * mebibyte);

  // A kept block more than twice the request is left for larger ones.
  releaseHugePageStorage(second, again);
  size_t small = 0;
  void* third = allocateHugePageStorage(mebibyte, 8, small);
  EXPECT_NE(third, second);
  EXPECT_LE(small, 4 * mebibyte);
  releaseHugePageStorage(third, small);
}

// Large storage is a mapping of its own, which a free gives back whole, whether or not the pool
// handed it out; small storage comes from the allocator.
TEST(HugePageStorage, FreeingGivesLargeStorageBackWhole) {
  auto mapped = [](void* storage, size_t bytes) {
    std::vector<unsigned char> pages(bytes / 4096);
    return mincore(storage, bytes, pages.data()) == 0;
  };
  for (size_t bytes : {5 * mebibyte, 3 * mebibyte / 2}) {
    SCOPED_TRACE(bytes);
    size_t capacity = 0;
    auto* storage = static_cast<unsigned char*>(allocateHugePageStorage(bytes, 8, capacity));
    storage[0] = 1;
    storage[capacity - 1] = 2;
    EXPECT_TRUE(mapped(storage, capacity));
    freeHugePageStorage(storage);
    EXPECT_FALSE(mapped(storage, capacity));
    EXPECT_FALSE(mapped(storage + capacity - 4096, 4096));
  }
  size_t capacity = 0;
  void* pooled = allocateHugePageStorage(5 * mebibyte, 8, capacity);
  releaseHugePageStorage(pooled, capacity);
  size_t again = 0;
  void* taken = allocateHugePageStorage(5 * mebibyte, 8, again);
  ASSERT_EQ(taken, pooled);
  freeHugePageStorage(taken);
  EXPECT_FALSE(mapped(taken, again));

  size_t small = 0;
  void* few = allocateHugePageStorage(1000, 64, small);
  EXPECT_EQ(small, 1024u);
  freeHugePageStorage(few);
  freeHugePageStorage(nullptr);
}

// Past the room of the table that lists the mappings, large storage comes from the allocator and
// is freed there, beside the mappings that came first. The blocks are never touched, so they take
// address space only.
TEST(HugePageStorage, StorageBeyondTheListedMappingsStillComesAndGoes) {
  std::vector<void*> blocks;
  for (int i = 0; i < 4200; i++) {
    size_t capacity = 0;
    blocks.push_back(allocateHugePageStorage(2 * mebibyte, 8, capacity));
    ASSERT_GE(capacity, 2 * mebibyte);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(blocks.back()) % (2 * mebibyte), 0u);
  }
  auto* last = static_cast<unsigned char*>(blocks.back());
  last[0] = 1;
  last[2 * mebibyte - 1] = 2;
  // The allocator counts such a block, kept or not: keeping it changes no count of mappings.
  const size_t inUse = hugePageStorageInUse();
  releaseHugePageStorage(last, 2 * mebibyte);
  blocks.pop_back();
  EXPECT_EQ(hugePageStorageInUse(), inUse);
  for (void* block : blocks) freeHugePageStorage(block);
  // The table has room again.
  size_t capacity = 0;
  void* again = allocateHugePageStorage(2 * mebibyte, 8, capacity);
  freeHugePageStorage(again);
}

// Counted: storage mapped and handed out, until it is freed or the pool keeps it.
TEST(HugePageStorage, InUseCountsTheMappingsHandedOut) {
  const size_t before = hugePageStorageInUse();
  size_t capacity = 0;
  void* storage = allocateHugePageStorage(5 * mebibyte, 8, capacity);
  void* zeroed = allocateZeroedHugePageStorage(3 * mebibyte);
  EXPECT_EQ(hugePageStorageInUse(), before + capacity + 4 * mebibyte);
  releaseHugePageStorage(storage, capacity);
  EXPECT_EQ(hugePageStorageInUse(), before + 4 * mebibyte);
  size_t again = 0;
  storage = allocateHugePageStorage(5 * mebibyte, 8, again);
  EXPECT_EQ(hugePageStorageInUse(), before + again + 4 * mebibyte);
  freeHugePageStorage(storage);
  freeHugePageStorage(zeroed);
  EXPECT_EQ(hugePageStorageInUse(), before);
  // Small storage is the allocator's.
  void* few = allocateHugePageStorage(1000, 64, capacity);
  EXPECT_EQ(hugePageStorageInUse(), before);
  freeHugePageStorage(few);
}

// Zeroed storage never comes from the pool, whose blocks hold what their last user wrote.
TEST(HugePageStorage, ZeroedStorageIsFreshEvenWhereTheSameSizeWasReleased) {
  size_t capacity = 0;
  auto* dirty = static_cast<unsigned char*>(allocateHugePageStorage(4 * mebibyte, 8, capacity));
  std::fill(dirty, dirty + capacity, 0xAB);
  releaseHugePageStorage(dirty, capacity);
  auto* zeroed = static_cast<unsigned char*>(allocateZeroedHugePageStorage(4 * mebibyte));
  EXPECT_EQ(std::count(zeroed, zeroed + 4 * mebibyte, 0), static_cast<std::ptrdiff_t>(4 * mebibyte));
  freeHugePageStorage(zeroed);
}

// New storage takes the pages of spent storage that fit, moved with what they hold, and fresh
// pages past them; spent storage that no new storage takes is freed with its holder. The new
// storage is larger than the pool ever keeps, so that it is fresh whatever earlier tests left.
TEST(HugePageStorage, NewStorageTakesThePagesOfSpentStorage) {
  constexpr size_t block = 32 * mebibyte, page = 2 * mebibyte;
  const size_t before = hugePageStorageInUse();
  {
    SpentHugePageStorage spent;
    for (unsigned char mark : {1, 2, 3}) {
      size_t capacity = 0;
      auto* storage = static_cast<unsigned char*>(allocateHugePageStorage(block, 8, capacity));
      ASSERT_EQ(capacity, block);
      for (size_t at = 0; at < block; at += page) storage[at] = mark;
      spent.add(storage);
    }
    spent.add(nullptr);
    EXPECT_EQ(hugePageStorageInUse(), before + 3 * block);

    // Two blocks fit in 66 MiB; the third stays spent.
    size_t capacity = 0;
    auto* storage = static_cast<unsigned char*>(spent.allocate(65 * mebibyte, 64, capacity));
    ASSERT_EQ(capacity, 66 * mebibyte);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(storage) % page, 0u);
    EXPECT_EQ(hugePageStorageInUse(), before + capacity + block);
    // The blocks' pages, not copies: each 32 MiB holds one block's marks throughout, and the
    // last page is fresh.
    std::set<unsigned char> marks;
    for (size_t first = 0; first < 2 * block; first += block) {
      marks.insert(storage[first]);
      for (size_t at = first; at < first + block; at += page) EXPECT_EQ(storage[at], storage[first]);
    }
    EXPECT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks.count(0), 0u);
    EXPECT_EQ(storage[2 * block], 0);
    storage[capacity - 1] = 7;

    // Small storage takes no pages.
    size_t small = 0;
    void* few = spent.allocate(1000, 64, small);
    EXPECT_EQ(small, 1024u);
    freeHugePageStorage(few);
    EXPECT_EQ(hugePageStorageInUse(), before + capacity + block);
    freeHugePageStorage(storage);
  }
  EXPECT_EQ(hugePageStorageInUse(), before);
}

TEST(HugePageArray, KeepsItsStorageUntilItMustGrow) {
  HugePageArray<float> array;
  array.resize(mebibyte);
  float* storage = array.data();
  array.resize(10);
  EXPECT_EQ(array.data(), storage);
  EXPECT_EQ(array.size(), 10u);
  array.resize(mebibyte);
  EXPECT_EQ(array.data(), storage);
  EXPECT_EQ(array.size(), mebibyte);
}

}  // namespace
