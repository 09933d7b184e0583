#include "foundation/blockpool.h"

#include <new>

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

BlockPool::BlockPool(unsigned elementSize, int threadSafe) : elementSize(slotBytes(elementSize)), threadSafe(threadSafe) {}

BlockPool::~BlockPool() {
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
  Guard guard(*this);
  return blocksHeld;
}

int BlockPool::peakBlockCount() {
  Guard guard(*this);
  return peakBlocks;
}

void* BlockPool::alloc() {
  Guard guard(*this);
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

void BlockPool::free(void* object) {
  SlotHeader* slot = static_cast<SlotHeader*>(object) - 1;
  Block* block = slot->block;
  BlockPool& pool = *block->pool;
  Guard guard(pool);
  if (block->used == block->capacity) {
    block->prevFree = nullptr;
    block->nextFree = pool.current;
    if (pool.current) pool.current->prevFree = block;
    pool.current = block;
  }
  int index = static_cast<int>((reinterpret_cast<char*>(slot) - reinterpret_cast<char*>(block + 1)) / pool.elementSize);
  slot->nextFree = block->freeHead;
  block->freeHead = index;
  if (--block->used > 0) return;

  if (block->prevBlock)
    block->prevBlock->nextBlock = block->nextBlock;
  else
    pool.blocks = block->nextBlock;
  if (block->nextBlock) block->nextBlock->prevBlock = block->prevBlock;
  if (block->prevFree)
    block->prevFree->nextFree = block->nextFree;
  else
    pool.current = block->nextFree;
  if (block->nextFree) block->nextFree->prevFree = block->prevFree;
  pool.blocksHeld--;
  ::operator delete(block);
}

void BlockPool::deleteObject(void* object, int flags) {
  if (flags & 1) free(object);
}
