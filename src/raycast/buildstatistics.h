// Counters that every job of a tree build updates, and the memory rule of the build's log.
#pragma once

#include <atomic>

#include "foundation/sequence.h"
#include "foundation/threadslot.h"

// On lines of their own: jobs write the counters at every leaf, and the tree's settings beside them
// are read at every node.
class alignas(cacheLineSize) BuildStatistics {
public:
  // Zeroes every counter.
  void reset();
  // Remembers depth when it is the deepest seen.
  void noteDepth(int depth);
  // Counts one leaf at level.
  void addLeaf(int level);
  // Counts count leaves whose levels add up to levelSum.
  void addLeaves(int count, int levelSum);

  int maxDepth() const { return maxDepth_.load(std::memory_order_relaxed); }
  int leafCount() const { return leafCount_.load(std::memory_order_relaxed); }
  int levelSum() const { return levelSum_.load(std::memory_order_relaxed); }

private:
  std::atomic<int> maxDepth_{0};
  std::atomic<int> leafCount_{0};
  std::atomic<int> levelSum_{0};
};

// Bytes of a store as the log reports them: per block its capacity times elementSize, plus 20
// for the block itself. elementSize is the documented record size, not sizeof(T).
template <class T>
double storeBytes(const Sequence<T>& store, int elementSize) {
  double bytes = 0.0;
  for (const _SequenceBlock<T>* block = store.first; block; block = block->next)
    bytes += static_cast<double>(block->capacity) * elementSize + 20.0;
  return bytes;
}
