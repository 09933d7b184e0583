#include "foundation/blockpool.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

namespace {

// The word in front of every object: its block while in use, the next free slot while free.
union SlotHeader {
  BlockPool::Block* block;
  intptr_t nextFree;
};
static_assert(sizeof(SlotHeader) == BlockPool::headerWordBytes);

SlotHeader* slotAt(BlockPool::Block* block, unsigned slotBytes, int index) {
  return reinterpret_cast<SlotHeader*>(reinterpret_cast<char*>(block + 1) + static_cast<size_t>(index) * slotBytes);
}

}  // namespace

// Holds the pool's spinning lock for a scope when the pool is thread-safe.
class BlockPool::Guard {
public:
  explicit Guard(BlockPool& pool) : pool(pool) {
    if (pool.threadSafe) pool.lock.spinEnter();
  }
  ~Guard() {
    if (pool.threadSafe) pool.lock.leave();
  }

private:
  BlockPool& pool;
};

namespace {

// Guards the registry, and outlives it: a thread's end may come while static destruction takes
// the registry away, and must find it whole or gone.
constinit std::mutex registryMutex;
// Set as the registry goes, under registryMutex, for pools that static destruction reaches after
// it; read without the lock where a stale answer only costs the slow path.
constinit std::atomic<bool> registryGone{false};

}  // namespace

// The thread-safe pools with caches and the cache indices in use. A thread's end gives its index
// back through a thread-specific key, which goes with the registry, so a thread that ends after
// the registry (or with the plug-in unloaded) calls nothing.
class BlockPool::Registry {
public:
  static Registry& get();
  Registry() { keyMade = pthread_key_create(&key, &BlockPool::threadEnded) == 0; }
  ~Registry() {
    std::lock_guard<std::mutex> hold(registryMutex);
    if (keyMade) pthread_key_delete(key);
    registryGone = true;
  }

  std::vector<BlockPool*> pools;
  std::vector<bool> taken = std::vector<bool>(cachingThreads, false);
  pthread_key_t key;
  bool keyMade;
};

// Out of line: a static of an inline function would be a unique symbol, which keeps a plug-in
// from ever being unloaded.
BlockPool::Registry& BlockPool::Registry::get() {
  static Registry registry;
  return registry;
}

constinit thread_local int BlockPool::threadCacheIndex = -1;
constinit BlockPool::ThreadCache BlockPool::noCache;

BlockPool::BlockPool(unsigned elementSize, int threadSafe, int cacheSlots)
    : elementSize(slotBytes(elementSize)), threadSafe(threadSafe), cacheSlots(cacheSlots) {
  // A cached slot links to the next through its first object word.
  if (!threadSafe || cacheSlots < 2 || this->elementSize < 2 * headerWordBytes) return;
  caches = new ThreadCache[cachingThreads];
  Registry& registry = Registry::get();
  std::lock_guard<std::mutex> hold(registryMutex);
  registry.pools.push_back(this);
}

BlockPool::~BlockPool() {
  if (caches) {
    std::lock_guard<std::mutex> hold(registryMutex);
    if (!registryGone) {
      Registry& registry = Registry::get();
      registry.pools.erase(std::find(registry.pools.begin(), registry.pools.end(), this));
    }
  }
  delete[] caches;
  Guard guard(*this);
  while (Block* block = blocks) {
    blocks = block->nextBlock;
    ::operator delete(block);
  }
  current = nullptr;
  blocksHeld = 0;
}

unsigned BlockPool::slotBytes(unsigned elementSize) {
  unsigned words = elementSize / headerWordBytes + (elementSize % headerWordBytes != 0);
  return (words > 0 ? words : 1) * headerWordBytes;
}

int BlockPool::capacityFor(unsigned elementSize) {
  // Derived from the real header sizes: a fixed 65500 / elementSize overruns the block once the
  // header holds 64-bit pointers.
  size_t capacity = (blockBytes - sizeof(Block)) / slotBytes(elementSize);
  return capacity > 0 ? static_cast<int>(capacity) : 1;
}

int BlockPool::blockCount() {
  flushThreadCache();
  Guard guard(*this);
  return blocksHeld;
}

int BlockPool::peakBlockCount() {
  Guard guard(*this);
  return peakBlocks;
}

void BlockPool::restartPeak() {
  Guard guard(*this);
  peakBlocks = blocksHeld;
}

BlockPool::ThreadCache* BlockPool::threadCache() {
  if (registryGone.load(std::memory_order_relaxed)) return nullptr;
  if (threadCacheIndex == -1) {
    std::lock_guard<std::mutex> hold(registryMutex);
    if (registryGone) return nullptr;
    Registry& registry = Registry::get();
    auto free = std::find(registry.taken.begin(), registry.taken.end(), false);
    threadCacheIndex = -2;
    const int index = static_cast<int>(free - registry.taken.begin());
    if (free != registry.taken.end() && registry.keyMade &&
        pthread_setspecific(registry.key, reinterpret_cast<void*>(static_cast<intptr_t>(index) + 1)) == 0) {
      *free = true;
      threadCacheIndex = index;
    }
  }
  return threadCacheIndex >= 0 ? &caches[threadCacheIndex] : nullptr;
}

void* BlockPool::allocSlow() {
  ThreadCache* cache = caches ? threadCache() : nullptr;
  Guard guard(*this);
  void* object = takeSlot();
  // Refilled from blocks with free slots only: a new block is made for an object asked for.
  if (cache)
    while (cache->count < cacheSlots / 2 && current) cache->push(takeSlot(), cacheSlots);
  return object;
}

void BlockPool::freeSlow(void* object) {
  ThreadCache* cache = caches ? threadCache() : nullptr;
  Guard guard(*this);
  if (!cache) return putSlot(object);
  while (cache->count > cacheSlots / 2) putSlot(cache->pop());
  cache->push(object, cacheSlots);
}

void BlockPool::flush(ThreadCache& cache) {
  Guard guard(*this);
  while (void* object = cache.pop()) putSlot(object);
}

void BlockPool::flushThreadCache() {
  if (caches && threadCacheIndex >= 0) flush(caches[threadCacheIndex]);
}

void BlockPool::threadEnded(void* value) {
  const int index = static_cast<int>(reinterpret_cast<intptr_t>(value) - 1);
  // Frees made later in the thread's end take the lock.
  threadCacheIndex = -2;
  std::lock_guard<std::mutex> hold(registryMutex);
  if (registryGone) return;
  Registry& registry = Registry::get();
  for (BlockPool* pool : registry.pools) pool->flush(pool->caches[index]);
  registry.taken[index] = false;
}

void* BlockPool::takeSlot() {
  if (!current) {
    // 64 KB, unless a single slot needs more.
    size_t bytes = sizeof(Block) + elementSize;
    Block* block = static_cast<Block*>(::operator new(bytes > blockBytes ? bytes : blockBytes));
    *block = Block{capacityFor(elementSize), 0, -1, 0, nullptr, blocks, nullptr, nullptr, this};
    if (blocks) blocks->prevBlock = block;
    blocks = block;
    current = block;
    if (++blocksHeld > peakBlocks) peakBlocks = blocksHeld;
  }
  Block* block = current;
  int index;
  if (block->freeHead >= 0) {
    index = block->freeHead;
    block->freeHead = static_cast<int>(slotAt(block, elementSize, index)->nextFree);
  } else {
    index = block->nextUnused++;
  }
  SlotHeader* slot = slotAt(block, elementSize, index);
  slot->block = block;
  if (++block->used == block->capacity) {
    current = block->nextFree;
    if (current) current->prevFree = nullptr;
    block->nextFree = nullptr;
  }
  return slot + 1;
}

void BlockPool::putSlot(void* object) {
  SlotHeader* slot = static_cast<SlotHeader*>(object) - 1;
  Block* block = slot->block;
  if (block->used == block->capacity) {
    block->prevFree = nullptr;
    block->nextFree = current;
    if (current) current->prevFree = block;
    current = block;
  }
  int index = static_cast<int>((reinterpret_cast<char*>(slot) - reinterpret_cast<char*>(block + 1)) / elementSize);
  slot->nextFree = block->freeHead;
  block->freeHead = index;
  if (--block->used > 0) return;

  if (block->prevBlock)
    block->prevBlock->nextBlock = block->nextBlock;
  else
    blocks = block->nextBlock;
  if (block->nextBlock) block->nextBlock->prevBlock = block->prevBlock;
  if (block->prevFree)
    block->prevFree->nextFree = block->nextFree;
  else
    current = block->nextFree;
  if (block->nextFree) block->nextFree->prevFree = block->prevFree;
  blocksHeld--;
  ::operator delete(block);
}

void BlockPool::deleteObject(void* object, int flags) {
  if (flags & 1) free(object);
}
