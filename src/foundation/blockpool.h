// Fixed-size object pool: carves 64 KB blocks into equal slots, keeps a free list in every block
// and gives a block back to the heap when its last object is freed. Each slot starts with one
// header word, which holds the slot's block while the object is in use, so objects are freed
// without naming their pool.
//
// A thread-safe pool serves each thread from a small cache of free slots of its own, so that most
// allocations and frees take no lock: the cache is refilled and emptied by half its size at a
// time under the lock, and given back whole when the thread ends. Cached slots stay counted as in
// use by their blocks. A run of allocations and frees on one thread can look its cache up once
// through a Local.
#pragma once

#include "foundation/criticalsection.h"

#include <cstddef>
#include <cstdint>

class BlockPool {
public:
  // Header at the start of every block; the slots follow it back to back.
  struct Block {
    int capacity;    // slots in the block
    int used;        // objects handed out
    int freeHead;    // first slot of the free list, -1 when empty
    int nextUnused;  // first slot never handed out
    Block* prevBlock;
    Block* nextBlock;  // the pool's list of all blocks
    Block* prevFree;
    Block* nextFree;  // the pool's list of blocks with a free slot
    BlockPool* pool;
  };

  static constexpr size_t blockBytes = 65536;
  static constexpr unsigned headerWordBytes = sizeof(void*);

  // elementSize counts the header word in front of each object; it is rounded up to whole header
  // words, and sizes below one word count as one. threadSafe nonzero makes every operation on
  // the blocks take the pool's lock, and gives each thread a cache of cacheSlots free slots
  // (none when a slot has no room for the cache's link word).
  BlockPool(unsigned elementSize, int threadSafe, int cacheSlots = defaultCacheSlots);
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;
  // Frees every block, with any objects still in use.
  ~BlockPool();

  // Free slots a thread keeps per thread-safe pool unless the pool names its own number;
  // refills and give-backs move half of them.
  static constexpr int defaultCacheSlots = 64;
  // Threads that have caches at once; further threads take the lock for every operation.
  static constexpr int cachingThreads = 256;

  // An object of elementSize minus one header word; the most recently freed slot (of the thread's
  // cache, else of the current block) is reused first. A failed block allocation throws from the
  // program's operator new.
  void* alloc();
  // Gives an object of any pool back to its pool; a block whose last object goes is freed (from a
  // thread-safe pool, once the slot leaves the thread's cache).
  static void free(void* object);
  // The destroying form: frees the object when bit 0 of flags is set, otherwise does nothing.
  static void deleteObject(void* object, int flags);

  // Bytes per slot for an element size: whole header words, at least one.
  static unsigned slotBytes(unsigned elementSize);
  // Slots per block for an element size, so that header and slots fit in blockBytes (at least
  // one slot; a block for a larger slot is made just big enough).
  static int capacityFor(unsigned elementSize);
  // Gives the calling thread's cached slots back to the blocks.
  void flushThreadCache();
  // Blocks the pool holds now, once the calling thread's cached slots are back (other threads'
  // caches hold at most cacheSlots slots each).
  int blockCount();
  // The most blocks the pool has held at once since it was made or its peak last restarted;
  // memory tests and the frame's log compare it with the live records a workload needed.
  int peakBlockCount();
  // Starts the peak anew from the blocks held now.
  void restartPeak();
  // Nonzero when every operation takes the pool's lock.
  int isThreadSafe() const { return threadSafe; }

private:
  // A thread's free slots of one pool, chained through their first object word; the header word
  // keeps the slot's block. Only the owning thread touches it.
  struct alignas(64) ThreadCache {
    void* head = nullptr;
    int count = 0;

    // The most recently cached slot, or null when the cache is empty.
    void* pop() {
      void* object = head;
      if (object) {
        head = *static_cast<void**>(object);
        count--;
      }
      return object;
    }
    // Caches object unless the cache already holds limit slots.
    bool push(void* object, int limit) {
      if (count >= limit) return false;
      *static_cast<void**>(object) = head;
      head = object;
      count++;
      return true;
    }
  };

public:
  // The calling thread's side of a pool for a run of allocations and frees on that thread: the
  // thread's cache is looked up once, so that each operation the cache can serve is a handful of
  // instructions. Lives within the run, on the thread that made it; frees only objects of its pool.
  class Local {
  public:
    // Without a cache of the thread's own, the run sees one that stays empty and takes nothing,
    // so that no operation has to ask which it has.
    explicit Local(BlockPool& pool)
        : pool(pool), cache(pool.caches ? pool.threadCache() : nullptr), limit(pool.cacheSlots) {
      if (!cache) {
        cache = &noCache;
        limit = 0;
      }
    }
    void* alloc() {
      if (void* object = cache->pop()) return object;
      return pool.allocSlow();
    }
    void free(void* object) {
      if (!cache->push(object, limit)) pool.freeSlow(object);
    }
    // Chains a dead object to the next one of a run to free, through its first word.
    static void chain(void* object, void* next) { *static_cast<void**>(object) = next; }
    // Frees a run of count objects chained by chain from first to last: in one step when the
    // cache has room for all of them.
    void freeRun(void* first, void* last, int count) {
      if (cache->count + count <= limit) {
        chain(last, cache->head);
        cache->head = first;
        cache->count += count;
        return;
      }
      for (void* object = first; count > 0; count--) {
        void* next = *static_cast<void**>(object);
        free(object);
        object = next;
      }
    }

  private:
    BlockPool& pool;
    ThreadCache* cache;
    int limit;  // slots the cache may hold
  };

private:
  class Guard;
  class Registry;

  // The calling thread's cache of this pool, claiming a cache index on the thread's first use;
  // null when the pool has no caches or every index is taken.
  ThreadCache* threadCache();
  void* allocSlow();
  void freeSlow(void* object);
  // The locked operations on the block lists.
  void* takeSlot();
  void putSlot(void* object);
  void flush(ThreadCache& cache);
  // Gives an ending thread's caches of every pool back and frees its index; value is the index
  // plus one.
  static void threadEnded(void* value);

  // The thread's index into every pool's caches: -1 before its first use, -2 when it has none.
  static constinit thread_local int threadCacheIndex;
  // What a Local without a cache uses: always empty, never written.
  static ThreadCache noCache;

  unsigned elementSize;  // slot bytes, header word included
  Block* blocks = nullptr;
  Block* current = nullptr;  // head of the blocks with a free slot; allocation takes from it
  int blocksHeld = 0;
  int peakBlocks = 0;
  int threadSafe;
  int cacheSlots;
  ThreadCache* caches = nullptr;  // cachingThreads of them when thread-safe and a slot holds a link
  SpinCriticalSection lock;
};

inline void* BlockPool::alloc() {
  if (caches && threadCacheIndex >= 0) {
    if (void* object = caches[threadCacheIndex].pop()) return object;
  }
  return allocSlow();
}

inline void BlockPool::free(void* object) {
  BlockPool& pool = *static_cast<Block**>(object)[-1]->pool;
  if (!pool.caches || threadCacheIndex < 0 || !pool.caches[threadCacheIndex].push(object, pool.cacheSlots))
    pool.freeSlow(object);
}
