// The storage of a large Sequence's later blocks: slabs on 2 MiB pages, cut in order into the
// blocks' arrays. A block of 4 KiB pages takes a page fault per 4 KiB on first touch, which on a
// million-face tree costs more than the work that fills it; a store whose blocks already hold a
// megabyte is likely to fill more, and small stores keep their 4 KiB pages.
#pragma once

#include <cstddef>
#include <vector>

class SpentHugePageStorage;

class SequenceSlabs {
public:
  // A Sequence whose blocks hold this many bytes takes its next blocks from slabs.
  static constexpr size_t kFromBytes = size_t(1) << 20;

  SequenceSlabs() = default;
  SequenceSlabs(const SequenceSlabs&) = delete;
  SequenceSlabs& operator=(const SequenceSlabs&) = delete;
  ~SequenceSlabs() { release(); }

  // bytes of uninitialised storage aligned to a cache line, in the last slab while it has room,
  // else in a new one; null when there is no memory.
  void* cut(size_t bytes);
  // Frees every slab. What was cut from them is gone.
  void release();
  // The same, the slabs' storage going to spent for new storage to take.
  void release(SpentHugePageStorage& spent);

private:
  struct Slab {
    char* storage;
    size_t capacity;
  };
  std::vector<Slab> slabs_;
  size_t used_ = 0;  // bytes cut from the last slab
};
