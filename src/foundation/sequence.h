// A list of fixed-size blocks that never moves an element once placed: bulk geometry, tree
// nodes, worker and per-thread records. Elements are raw storage: an append hands out an
// uninitialised slot, and freeing runs no destructors (owners that need them run them first).
#pragma once

#include "foundation/criticalsection.h"
#include "foundation/sequenceslabs.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <new>
#include <type_traits>

// Throws the text "[_SequenceBlock] Could not allocate memory", the failure of every block
// allocation of the block containers.
[[noreturn]] void throwSequenceBlockFailure();

// Element arrays from the program's operator new (a large Sequence cuts its later ones from slabs
// of its own, see sequenceslabs.h); null on failure instead of a throw, so that the Sequence
// reports it with its own text.
struct SequenceNewArray {
  static void* allocate(size_t bytes) { return ::operator new(bytes, std::nothrow); }
  static void release(void* array) { ::operator delete(array); }
};

template <class T>
struct _SequenceBlock {
  _SequenceBlock* next;
  _SequenceBlock* prev;
  int used;      // elements taken
  int capacity;  // the block size when the block was made
  T* elements;
  bool cut = false;  // elements lie in the Sequence's slabs
};

// A position in a Sequence: the block being read and the index of the next element in it.
template <class T>
struct SequenceIterator {
  _SequenceBlock<T>* iterBlock = nullptr;
  int iterIndex = 0;

  // Positions the iterator before the first element of the blocks starting at first.
  void start(_SequenceBlock<T>* first) {
    iterBlock = first;
    iterIndex = 0;
  }
  // The next element in store order, skipping empty blocks; null at the end. The iterator stays
  // on the last block, so elements appended later are still found.
  T* nextPointer() {
    if (!iterBlock) return nullptr;
    while (iterIndex >= iterBlock->used) {
      if (!iterBlock->next) return nullptr;
      iterBlock = iterBlock->next;
      iterIndex = 0;
    }
    return &iterBlock->elements[iterIndex++];
  }
};

template <class T, class ArrayAlloc = SequenceNewArray>
class Sequence {
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "element arrays come from plain operator new");

public:
  _SequenceBlock<T>* first = nullptr;
  _SequenceBlock<T>* last = nullptr;  // the block that receives the next element
  SequenceIterator<T> iter;           // the built-in iterator; one iteration at a time
  int count = 0;
  int blockSize;                      // elements per new block; set before the first append
  CriticalSection lock;               // for owners that append from several threads

  explicit Sequence(int blockSize) : blockSize(blockSize) {}
  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;
  ~Sequence() { freeMem(); }

  // Address of a new, uninitialised element; never moves existing ones. When a new block's array
  // cannot be allocated, throws the text of throwSequenceBlockFailure and leaves the Sequence as
  // it was.
  T* newElement() {
    _SequenceBlock<T>* block = blockWithRoom();
    count++;
    return &block->elements[block->used++];
  }

  // The free places where newElement puts the next element, for an owner that writes many in a
  // row: the first, with room set to their number. takeRoom(n) then adds the first n, written
  // by then, n at most room, before any other append. Throws as newElement.
  T* freeRoom(int& room) {
    _SequenceBlock<T>* block = blockWithRoom();
    room = block->capacity - block->used;
    return &block->elements[block->used];
  }
  void takeRoom(int n) {
    last->used += n;
    count += n;
  }

  // newElement under the blocking enter of lock, for owners that append from several threads.
  T* newElementLocked() {
    lock.enter();
    try {
      T* element = newElement();
      lock.leave();
      return element;
    } catch (...) {
      lock.leave();
      throw;
    }
  }

  // Address of n consecutive new, uninitialised elements, in the first block from the current
  // one on with room for all of them (the current block moves past blocks without room), else in
  // a new block of max(blockSize, n) elements linked after the last. Throws as newElement.
  T* newRun(int n) {
    _SequenceBlock<T>* passed = nullptr;
    _SequenceBlock<T>* block = last;
    while (block && block->used + n > block->capacity) {
      passed = block;
      block = block->next;
      if (block) last = block;
    }
    if (!block) block = appendBlock(passed, n);
    count += n;
    T* run = &block->elements[block->used];
    block->used += n;
    return run;
  }

  // newRun for owners whose threads append at the same time: a run is taken from the current
  // block by an atomic step of its count, and lock is held only to move on to the next block or
  // make one, so that the threads do not queue for every run. The count ends as newRun's would,
  // and every run lies whole in one block; a thread that read the last block before another moved
  // past it may still take a run from the room left in it. While such calls run, every append to
  // the Sequence must be one of them.
  T* newRunShared(int n) {
    int length;
    return takeShared(n, n, length);
  }

  // newRunShared for owners that take elements ahead of need: a run of least to n elements, as
  // many as are left in the current block when it has room for least, else from a new block (at
  // most its capacity); length receives the run's length. With least 1 the blocks fill to their
  // capacity as runs of one fill them.
  T* newRunSharedUpTo(int n, int& length, int least = 1) { return takeShared(least, n, length); }

  // Appends n uninitialised elements where n calls of newElement would put them and calls
  // visit(run, length) for the run of them in each block, in store order. The blocks are made
  // first: when one cannot be allocated, throws as newElement with no element added.
  template <class Visit>
  void appendElements(int n, Visit visit) {
    _SequenceBlock<T>* tail = nullptr;
    long long room = 0;
    for (_SequenceBlock<T>* block = last; block; block = block->next) {
      room += block->capacity - block->used;
      tail = block;
    }
    _SequenceBlock<T>* const current = last;
    try {
      for (; room < n; room += tail->capacity) tail = appendBlock(tail);
    } catch (...) {
      last = current;
      throw;
    }
    last = current ? current : first;
    for (int left = n; left > 0;) {
      while (last->used >= last->capacity) last = last->next;
      int length = last->capacity - last->used < left ? last->capacity - last->used : left;
      visit(&last->elements[last->used], length);
      last->used += length;
      count += length;
      left -= length;
    }
  }

  // For owners that know the store will hold megabytes: its blocks come from slabs from the
  // first one on, not only once it holds SequenceSlabs::kFromBytes, until freeMem.
  void expectLarge() { slabsFrom_ = 0; }

  // Takes the last element back; its address stays valid until the next append. The Sequence
  // must not be empty.
  T* pop() {
    while (last->used == 0) last = last->prev;
    count--;
    return &last->elements[--last->used];
  }

  // Takes the last n elements back as n calls of pop would, calling visit(run, length) for the
  // run of them in each block, last block first: pop would give run[length - 1] first and run[0]
  // last. The runs stay valid until the next append. The Sequence must hold n elements.
  template <class Visit>
  void popRuns(int n, Visit visit) {
    while (n > 0) {
      while (last->used == 0) last = last->prev;
      const int length = last->used < n ? last->used : n;
      last->used -= length;
      count -= length;
      n -= length;
      visit(&last->elements[last->used], length);
    }
  }

  // Starts the built-in iteration at the first element.
  void startIteration() { iter.start(first); }
  // The next element of the built-in iteration, or null at the end.
  T* nextPointer() { return iter.nextPointer(); }

  // Empties the Sequence for reuse, keeping its blocks: later appends fill them from the first.
  void clear() {
    for (_SequenceBlock<T>* block = first; block; block = block->next) block->used = 0;
    last = first;
    iter.start(first);
    count = 0;
  }

  // Keeps the first n elements (all when there are fewer), emptying the rest of their block and
  // the blocks behind it, which later appends fill again.
  void truncate(int n) {
    _SequenceBlock<T>* kept = first;
    int left = n;
    for (_SequenceBlock<T>* block = first; block; block = block->next) {
      const int keep = block->used < left ? block->used : left;
      if (keep > 0) kept = block;
      block->used = keep;
      left -= keep;
    }
    last = kept;
    iter.start(first);
    count = n - left;
  }

  // truncate(n), then frees the blocks left empty behind the last element kept: the store holds
  // the blocks that n elements appended one by one would fill. For owners whose elements past
  // the first n in store order are no longer read.
  void truncateBlocks(int n) {
    truncate(n);
    _SequenceBlock<T>* keep = count > 0 ? last : nullptr;
    _SequenceBlock<T>* block = keep ? keep->next : first;
    while (block) {
      _SequenceBlock<T>* next = block->next;
      if (!block->cut) ArrayAlloc::release(block->elements);
      blockBytes_ -= sizeof(T) * static_cast<size_t>(block->capacity);
      delete block;
      block = next;
    }
    if (keep) {
      keep->next = nullptr;
    } else {
      first = nullptr;
      last = nullptr;
    }
    iter.start(first);
  }

  // Frees every block with its array; the block size stays, an expectation of a large store
  // does not.
  void freeMem() {
    freeBlocks();
    slabs_.release();
    forgetBlocks();
  }
  // The same, the storage of the slabs going to spent for new storage to take.
  void freeMem(SpentHugePageStorage& spent) {
    freeBlocks();
    slabs_.release(spent);
    forgetBlocks();
  }

private:
  void freeBlocks() {
    while (_SequenceBlock<T>* block = first) {
      first = block->next;
      if (!block->cut) ArrayAlloc::release(block->elements);
      delete block;
    }
  }
  void forgetBlocks() {
    blockBytes_ = 0;
    slabsFrom_ = SequenceSlabs::kFromBytes;
    last = nullptr;
    iter.start(nullptr);
    count = 0;
  }

  SequenceSlabs slabs_;
  size_t blockBytes_ = 0;  // of all blocks
  size_t slabsFrom_ = SequenceSlabs::kFromBytes;  // blockBytes_ from which blocks are cut from slabs

  // A run of least to most elements, as many as the current block has room for, else from a new
  // block of at least least elements; length receives the run's length. See newRunShared.
  T* takeShared(int least, int most, int& length) {
    for (;;) {
      _SequenceBlock<T>* block = std::atomic_ref(last).load(std::memory_order_acquire);
      if (T* run = takeFrom(block, least, most, length)) return run;
      CriticalSectionSpinLock locked(lock);
      if (std::atomic_ref(last).load(std::memory_order_relaxed) != block) continue;
      _SequenceBlock<T>* passed = nullptr;
      while (block && std::atomic_ref(block->used).load(std::memory_order_relaxed) + least > block->capacity) {
        passed = block;
        block = block->next;
      }
      if (block) {
        std::atomic_ref(last).store(block, std::memory_order_release);
        continue;
      }
      // The run is taken before other threads see the block, as newRun takes it.
      length = std::max(least, std::min(blockSize, most));
      block = appendBlock(passed, length, length);
      std::atomic_ref(count).fetch_add(length, std::memory_order_relaxed);
      return block->elements;
    }
  }

  // least to most elements at the end of block when it has room for least, their number in
  // length; else null.
  T* takeFrom(_SequenceBlock<T>* block, int least, int most, int& length) {
    if (!block) return nullptr;
    std::atomic_ref used(block->used);
    for (int at = used.load(std::memory_order_relaxed); at + least <= block->capacity;) {
      const int take = std::min(most, block->capacity - at);
      if (used.compare_exchange_weak(at, at + take, std::memory_order_relaxed)) {
        std::atomic_ref(count).fetch_add(take, std::memory_order_relaxed);
        length = take;
        return &block->elements[at];
      }
    }
    return nullptr;
  }

  // The block from the current one on with room for an element, made when none has; the current
  // block moves past full ones. Throws as newElement.
  _SequenceBlock<T>* blockWithRoom() {
    _SequenceBlock<T>* passed = nullptr;
    _SequenceBlock<T>* block = last;
    while (block && block->used >= block->capacity) {
      passed = block;
      block = block->next;
      if (block) last = block;
    }
    return block ? block : appendBlock(passed);
  }

  // Links a new block of at least minCapacity elements behind tail (or as the first block), its
  // first taken elements in use, and makes it the last.
  _SequenceBlock<T>* appendBlock(_SequenceBlock<T>* tail, int minCapacity = 1, int taken = 0) {
    int capacity = blockSize > minCapacity ? blockSize : minCapacity;
    const size_t bytes = sizeof(T) * static_cast<size_t>(capacity);
    _SequenceBlock<T>* block = new _SequenceBlock<T>{nullptr, tail, taken, capacity, nullptr};
    if constexpr (std::is_same_v<ArrayAlloc, SequenceNewArray>) block->cut = blockBytes_ >= slabsFrom_;
    block->elements = static_cast<T*>(block->cut ? slabs_.cut(bytes) : ArrayAlloc::allocate(bytes));
    if (!block->elements) {
      delete block;
      throwSequenceBlockFailure();
    }
    blockBytes_ += bytes;
    if (tail)
      tail->next = block;
    else
      first = block;
    // Released: threads of newRunShared take runs from it without the lock.
    std::atomic_ref(last).store(block, std::memory_order_release);
    return block;
  }
};
