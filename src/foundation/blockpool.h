// Fixed-size object pool: carves 64 KB blocks into equal slots, keeps a free list in every block
// and gives a block back to the heap when its last object is freed. Each slot starts with one
// header word, which holds the slot's block while the object is in use, so objects are freed
// without naming their pool.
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
  // words, and sizes below one word count as one. threadSafe nonzero makes every operation
  // take the pool's lock.
  BlockPool(unsigned elementSize, int threadSafe);
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;
  // Frees every block, with any objects still in use.
  ~BlockPool();

  // An object of elementSize minus one header word; the most recently freed slot of the current
  // block is reused first. A failed block allocation throws from the program's operator new.
  void* alloc();
  // Gives an object of any pool back to its pool; a block whose last object goes is freed.
  static void free(void* object);
  // The destroying form: frees the object when bit 0 of flags is set, otherwise does nothing.
  static void deleteObject(void* object, int flags);

  // Bytes per slot for an element size: whole header words, at least one.
  static unsigned slotBytes(unsigned elementSize);
  // Slots per block for an element size, so that header and slots fit in blockBytes (at least
  // one slot; a block for a larger slot is made just big enough).
  static int capacityFor(unsigned elementSize);
  // Blocks the pool holds now.
  int blockCount();
  // The most blocks the pool has held at once since it was made; memory tests compare it with
  // the live records a workload needed.
  int peakBlockCount();
  // Nonzero when every operation takes the pool's lock.
  int isThreadSafe() const { return threadSafe; }

private:
  class Guard;

  unsigned elementSize;  // slot bytes, header word included
  Block* blocks = nullptr;
  Block* current = nullptr;  // head of the blocks with a free slot; allocation takes from it
  int blocksHeld = 0;
  int peakBlocks = 0;
  int threadSafe;
  SpinCriticalSection lock;
};
