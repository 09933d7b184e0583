// Pools of the on-demand trees: blocks that stay until the tree goes, so a pointer to a freed
// node or entry still reads pool memory, and a free list checked for corruption at every use.
// Elements that a lock-free search may still be reading are retired rather than given back: they
// stay untouched, first as retired, then, once sealed, as waiting, until the tree knows that no
// search that saw them is still running.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "foundation/sequence.h"

// A free list whose two link copies disagree: the tree's memory was overwritten. Aborts the render
// instead of walking on.
class NDTreePoolCorruptError : public std::runtime_error {
public:
  NDTreePoolCorruptError() : std::runtime_error("[NDTree] Corrupt pool free list") {}
};

template <class T>
class NDTreePool {
  static_assert(sizeof(T) >= 2 * sizeof(void*), "the free link needs two words");

public:
  explicit NDTreePool(int blockCapacity) : blockCapacity_(blockCapacity) {}
  ~NDTreePool() { reset(); }
  NDTreePool(const NDTreePool&) = delete;
  NDTreePool& operator=(const NDTreePool&) = delete;

  // A value-initialised element: from the free list, the current block or a new block. Throws
  // NDTreePoolCorruptError on a corrupt free list and the block containers' text when malloc fails.
  T* take() {
    void* slot;
    if (freeHead_) {
      slot = freeHead_;
      freeHead_ = checkedLink(slot);
      freeCount_--;
    } else {
      if (!current_ || current_->used == current_->capacity) addBlock();
      slot = current_->elements + current_->used++;
    }
    live_++;
    return new (slot) T();
  }

  // Gives an element back; its storage stays readable.
  void give(T* element) {
    if (freeHead_) checkedLink(freeHead_);
    void* link[2] = {freeHead_, freeHead_};
    std::memcpy(static_cast<void*>(element), link, sizeof(link));
    freeHead_ = element;
    freeCount_++;
    live_--;
  }

  // Sets an element aside unchanged; it is given back by a later releaseWaiting.
  void retire(T* element) { retired_.push_back(element); }
  bool hasRetired() const { return !retired_.empty(); }
  // Makes the retired elements wait; those waiting before must have been released.
  void sealRetired() { waiting_.swap(retired_); }
  // Gives the waiting elements back to the free list.
  void releaseWaiting() {
    for (T* element : waiting_) give(element);
    waiting_.clear();
  }
  // Gives back everything set aside; no search may run.
  void releaseAllRetired() {
    releaseWaiting();
    sealRetired();
    releaseWaiting();
  }

  // Sum over blocks of the header figure plus perElement bytes for each element of capacity.
  uint64_t memory(uint64_t headerBytes, uint64_t perElement) const {
    uint64_t total = 0;
    for (Block* b = first_; b; b = b->next) total += headerBytes + perElement * static_cast<uint64_t>(b->capacity);
    return total;
  }

  // Frees every block and forgets what was set aside; no search may run.
  void reset() {
    retired_.clear();
    waiting_.clear();
    while (first_) {
      Block* next = first_->next;
      std::free(first_->elements);
      delete first_;
      first_ = next;
    }
    current_ = nullptr;
    freeHead_ = nullptr;
    live_ = freeCount_ = 0;
  }

  // Elements handed out and not given back.
  int live() const { return live_; }
  // Elements waiting on the free list.
  int freeCount() const { return freeCount_; }

private:
  using Block = _SequenceBlock<T>;

  static void* checkedLink(void* element) {
    void* link[2];
    std::memcpy(link, element, sizeof(link));
    if (link[0] != link[1]) throw NDTreePoolCorruptError();
    return link[0];
  }

  void addBlock() {
    T* elements = static_cast<T*>(std::malloc(sizeof(T) * static_cast<size_t>(blockCapacity_)));
    if (!elements) throwSequenceBlockFailure();
    Block* block = new Block{nullptr, current_, 0, blockCapacity_, elements};
    if (current_) current_->next = block; else first_ = block;
    current_ = block;
  }

  int blockCapacity_;
  Block* first_ = nullptr;
  Block* current_ = nullptr;
  void* freeHead_ = nullptr;
  int live_ = 0;
  int freeCount_ = 0;
  std::vector<T*> retired_;  // capacity kept: retiring allocates only while the lists grow
  std::vector<T*> waiting_;
};
