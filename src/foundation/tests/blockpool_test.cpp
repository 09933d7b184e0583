#include "foundation/blockpool.h"

#include <algorithm>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The block an object belongs to, read from the header word in front of it.
BlockPool::Block* blockOf(void* object) { return static_cast<BlockPool::Block**>(object)[-1]; }

// Element sizes, header word included. With 64-bit headers a fixed 65500 / size rule overran the
// 64 KB block whenever 65500 mod size is below 20: here 4, 7, 8, 12, 13, 16, 20, 24, 36, 100 and 9357.
const unsigned elementSizes[] = {1, 4, 7, 8, 12, 13, 16, 20, 24, 36, 44, 100, 128, 1000, 9357, 32768, 65536};

}  // namespace

TEST(BlockPool, HeaderAndSlotsFitTheBlockForEveryElementSize) {
  for (unsigned size : elementSizes) {
    SCOPED_TRACE(size);
    unsigned slot = BlockPool::slotBytes(size);
    int capacity = BlockPool::capacityFor(size);
    EXPECT_GE(slot, size);
    EXPECT_EQ(slot % BlockPool::headerWordBytes, 0u);
    EXPECT_GE(capacity, 1);
    if (sizeof(BlockPool::Block) + slot <= BlockPool::blockBytes) {
      EXPECT_LE(sizeof(BlockPool::Block) + capacity * size_t(slot), BlockPool::blockBytes);
      EXPECT_GT(sizeof(BlockPool::Block) + (capacity + 1) * size_t(slot), BlockPool::blockBytes);
    }
  }
  EXPECT_EQ(BlockPool::capacityFor(1), BlockPool::capacityFor(BlockPool::headerWordBytes));
}

TEST(BlockPool, AFullBlockOfObjectsCanBeWrittenWhole) {
  // Under AddressSanitizer a slot past the end of the block's allocation fails here.
  for (unsigned size : {4u, 8u, 12u, 100u, 9357u, 65536u}) {
    SCOPED_TRACE(size);
    BlockPool pool(size, 0);
    size_t objectBytes = BlockPool::slotBytes(size) - BlockPool::headerWordBytes;
    std::vector<void*> objects;
    for (int i = 0; i < BlockPool::capacityFor(size); i++) {
      objects.push_back(pool.alloc());
      memset(objects.back(), 0xA5, objectBytes);
    }
    EXPECT_EQ(pool.blockCount(), 1);
    for (void* object : objects) EXPECT_EQ(blockOf(object), blockOf(objects[0]));
    for (void* object : objects) BlockPool::free(object);
    EXPECT_EQ(pool.blockCount(), 0);
  }
}

class SmallPool : public ::testing::Test {
protected:
  static constexpr unsigned size = 1000;
  BlockPool pool{size, 0};
  int capacity = BlockPool::capacityFor(size);

  std::vector<void*> fillOneBlock() {
    std::vector<void*> objects;
    for (int i = 0; i < capacity; i++) objects.push_back(pool.alloc());
    return objects;
  }
};

TEST_F(SmallPool, CapacityObjectsFillOneBlockAndTheNextStartsAnother) {
  std::vector<void*> first = fillOneBlock();
  EXPECT_EQ(pool.blockCount(), 1);
  BlockPool::Block* full = blockOf(first[0]);
  EXPECT_EQ(full->used, capacity);
  EXPECT_EQ(full->freeHead, -1);

  void* next = pool.alloc();
  EXPECT_EQ(pool.blockCount(), 2);
  EXPECT_NE(blockOf(next), full);
  EXPECT_EQ(blockOf(pool.alloc()), blockOf(next));
}

TEST_F(SmallPool, FreeingFromAFullBlockMakesItCurrentAndReusesLastFreedFirst) {
  std::vector<void*> first = fillOneBlock();
  void* second = pool.alloc();
  BlockPool::Block* full = blockOf(first[0]);

  BlockPool::free(first[3]);
  BlockPool::free(first[5]);
  EXPECT_EQ(full->freeHead, 5);
  EXPECT_EQ(pool.alloc(), first[5]);
  EXPECT_EQ(pool.alloc(), first[3]);
  // Full again: allocation goes back to the other block.
  EXPECT_EQ(blockOf(pool.alloc()), blockOf(second));
}

TEST_F(SmallPool, FreeingTheLastObjectOfABlockFreesIt) {
  void* only = pool.alloc();
  BlockPool::free(only);
  EXPECT_EQ(pool.blockCount(), 0);

  // The newest block heads both lists when its only object goes.
  std::vector<void*> first = fillOneBlock();
  void* second = pool.alloc();
  BlockPool::free(second);
  EXPECT_EQ(pool.blockCount(), 1);
  void* third = pool.alloc();
  EXPECT_EQ(pool.blockCount(), 2);
  EXPECT_NE(blockOf(third), blockOf(first[0]));

  // The older block, now at the tail of the block list and head of the free list.
  for (void* object : first) BlockPool::free(object);
  EXPECT_EQ(pool.blockCount(), 1);
  BlockPool::free(third);
  EXPECT_EQ(pool.blockCount(), 0);
  // The peak remembers the two blocks held at once after both are gone.
  EXPECT_EQ(pool.peakBlockCount(), 2);
  void* again = pool.alloc();
  EXPECT_EQ(pool.peakBlockCount(), 2);
  // A restarted peak starts from the block held now.
  pool.restartPeak();
  EXPECT_EQ(pool.peakBlockCount(), 1);
  BlockPool::free(again);
  EXPECT_EQ(pool.peakBlockCount(), 1);
}

TEST_F(SmallPool, DeleteObjectFreesOnlyWithFlagBitZero) {
  void* object = pool.alloc();
  BlockPool::deleteObject(object, 2);
  EXPECT_EQ(pool.blockCount(), 1);
  BlockPool::deleteObject(object, 1);
  EXPECT_EQ(pool.blockCount(), 0);
}

TEST_F(SmallPool, DestroyingAPoolFreesBlocksWithLiveObjects) {
  auto doomed = std::make_unique<BlockPool>(size, 1);
  for (int i = 0; i < 3 * capacity; i++) doomed->alloc();
  EXPECT_EQ(doomed->blockCount(), 3);
  doomed.reset();  // the leak checker of the sanitizer builds sees the rest
}

// Odd threads allocate through a Local and free by the pool's own free, even ones the other way
// round: both routes share the thread's cache.
TEST(BlockPool, EightThreadsAllocateAndFreeAtOnce) {
  constexpr int threads = 8, rounds = 20000;
  BlockPool pool(24, 1);
  std::vector<std::thread> workers;
  std::vector<int> corrupted(threads, 0);
  for (int t = 0; t < threads; t++) {
    workers.emplace_back([&pool, &corrupted, t] {
      BlockPool::Local local(pool);
      std::mt19937 random(1234 + t);
      std::vector<uintptr_t*> live;
      for (int round = 0; round < rounds; round++) {
        if (live.empty() || random() % 3 != 0) {
          uintptr_t* object = static_cast<uintptr_t*>(t % 2 ? local.alloc() : pool.alloc());
          object[0] = reinterpret_cast<uintptr_t>(object) ^ t;
          live.push_back(object);
        } else {
          size_t i = random() % live.size();
          if (live[i][0] != (reinterpret_cast<uintptr_t>(live[i]) ^ t)) corrupted[t]++;
          if (t % 2) BlockPool::free(live[i]); else local.free(live[i]);
          live[i] = live.back();
          live.pop_back();
        }
      }
      for (uintptr_t* object : live) BlockPool::free(object);
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (int t = 0; t < threads; t++) EXPECT_EQ(corrupted[t], 0) << "thread " << t;
  EXPECT_EQ(pool.blockCount(), 0);
}

// A second Local inside a first one on the same thread (a failed compile releasing what it made)
// shares the thread's cache with it: no slot is lost or handed out twice.
TEST(BlockPool, ALocalInsideAnotherOnTheSameThreadLosesNoSlot) {
  BlockPool pool(100, 1);
  std::vector<void*> first, again;
  {
    BlockPool::Local outer(pool);
    for (int i = 0; i < 300; i++) first.push_back(outer.alloc());
    for (int i = 0; i < 100; i++) outer.free(first[i]);
    {
      BlockPool::Local inner(pool);
      for (int i = 100; i < 300; i++) inner.free(first[i]);
      for (int i = 0; i < 50; i++) again.push_back(inner.alloc());
    }
    for (int i = 0; i < 50; i++) again.push_back(outer.alloc());
  }
  for (int i = 0; i < 50; i++) again.push_back(pool.alloc());
  EXPECT_EQ(std::set<void*>(again.begin(), again.end()).size(), again.size());
  for (void* object : again) BlockPool::free(object);
  EXPECT_EQ(pool.blockCount(), 0);
}

// Frees from threads other than the allocating one land in the freeing thread's cache; every
// cached slot is back in its block once the threads have ended.
TEST(BlockPool, ObjectsFreedOnOtherThreadsAreBackOnceTheThreadsEnd) {
  constexpr int threads = 8, perThread = 5000;
  BlockPool pool(100, 1);
  std::vector<std::vector<void*>> made(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; t++)
    workers.emplace_back([&pool, &made, t] {
      for (int i = 0; i < perThread; i++) made[t].push_back(pool.alloc());
    });
  for (std::thread& worker : workers) worker.join();
  workers.clear();
  EXPECT_GE(pool.blockCount(), threads * perThread / BlockPool::capacityFor(100));
  for (int t = 0; t < threads; t++)
    workers.emplace_back([&made, t] {
      for (void* object : made[(t + 1) % threads]) BlockPool::free(object);
    });
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(pool.blockCount(), 0);
}

// A run freed in one step when the thread's cache has room, one by one when it has not: the
// cache hands the run back first to last, and no slot is lost or handed out twice.
TEST(BlockPool, AFreedRunGoesBackWholeOrOneByOne) {
  for (int length : {BlockPool::defaultCacheSlots / 2, 3 * BlockPool::defaultCacheSlots}) {
    SCOPED_TRACE(length);
    BlockPool pool(100, 1);
    BlockPool::Local local(pool);
    std::vector<void*> run;
    for (int i = 0; i < length; i++) run.push_back(local.alloc());
    for (int i = 0; i + 1 < length; i++) BlockPool::Local::chain(run[i], run[i + 1]);
    local.freeRun(run.front(), run.back(), length);
    std::vector<void*> again;
    for (int i = 0; i < length; i++) again.push_back(local.alloc());
    if (length <= BlockPool::defaultCacheSlots) {
      EXPECT_EQ(again, run);
    }
    EXPECT_EQ(std::set<void*>(again.begin(), again.end()).size(), again.size());
    for (void* object : again) local.free(object);
    pool.flushThreadCache();
    EXPECT_EQ(pool.blockCount(), 0);
  }
}

// A Local over a pool that keeps no caches (not thread-safe, or thread-safe with no cache slots),
// also on two threads at once, takes and gives every slot straight from and to the blocks:
// the last free empties the pool with no flush, and on one thread a freed slot is the next one
// handed out.
TEST(BlockPool, ALocalWithoutACacheWorksOnTheBlocks) {
  for (int threadSafe : {0, 1}) {
    SCOPED_TRACE(threadSafe);
    BlockPool pool(100, threadSafe, threadSafe ? 0 : BlockPool::defaultCacheSlots);
    const int threads = threadSafe ? 2 : 1;
    std::vector<int> failures(threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++)
      workers.emplace_back([&pool, &failures, threads, t] {
        BlockPool::Local local(pool);
        std::vector<void*> run;
        for (int i = 0; i < 5; i++) run.push_back(local.alloc());
        if (std::set<void*>(run.begin(), run.end()).size() != run.size()) failures[t]++;
        local.free(run[4]);
        if (threads == 1 && local.alloc() != run[4]) failures[t]++;
        if (threads == 1) local.free(run[4]);
        for (int i = 0; i + 1 < 4; i++) BlockPool::Local::chain(run[i], run[i + 1]);
        local.freeRun(run[0], run[3], 4);
      });
    for (std::thread& worker : workers) worker.join();
    for (int t = 0; t < threads; t++) EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_EQ(pool.blockCount(), 0);
  }
}

// A live thread keeps only its cache's share of what it freed, also through a Local, one by one
// or in runs; the rest of the blocks go back at once, and the cache follows when the thread ends.
TEST(BlockPool, ALiveThreadKeepsAtMostItsCache) {
  enum Route { kPool, kLocal, kRuns };
  for (Route route : {kPool, kLocal, kRuns}) {
    SCOPED_TRACE(route == kPool ? "through the pool" : route == kLocal ? "through a Local" : "in runs");
    const bool throughLocal = route != kPool;
    BlockPool pool(100, 1);
    const int capacity = BlockPool::capacityFor(100);
    std::mutex mutex;
    std::condition_variable changed;
    int stage = 0;
    std::thread worker([&] {
      BlockPool::Local local(pool);
      std::vector<void*> objects;
      for (int i = 0; i < 4 * capacity; i++) objects.push_back(throughLocal ? local.alloc() : pool.alloc());
      if (route == kRuns) {
        constexpr int runLength = 50;
        for (size_t start = 0; start < objects.size(); start += runLength) {
          const size_t end = std::min(objects.size(), start + runLength);
          for (size_t i = start; i + 1 < end; i++) BlockPool::Local::chain(objects[i], objects[i + 1]);
          local.freeRun(objects[start], objects[end - 1], static_cast<int>(end - start));
        }
      } else {
        for (void* object : objects) {
          if (throughLocal) local.free(object); else BlockPool::free(object);
        }
      }
      std::unique_lock<std::mutex> lock(mutex);
      stage = 1;
      changed.notify_all();
      changed.wait(lock, [&] { return stage == 2; });
    });
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return stage == 1; });
      EXPECT_EQ(pool.peakBlockCount(), 4);
      // The cache's slots, the oldest and the newest freed, lie in the first and the last block.
      EXPECT_LE(pool.blockCount(), 2);
      stage = 2;
      changed.notify_all();
    }
    worker.join();
    EXPECT_EQ(pool.blockCount(), 0);
  }
}
