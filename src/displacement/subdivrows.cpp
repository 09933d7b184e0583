#include "displacement/subdivrows.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace {

// The rows of one descent: its rings and its vertex stores.
struct Arena {
  std::vector<SubdivVertex> rings;
  std::vector<PlacedVertex> stores;
};

// The arenas of one thread, one per descent running on it at once.
struct ThreadArenas {
  std::vector<std::unique_ptr<Arena>> arenas;
  size_t inUse = 0;
};

// The entries of the stores of the levels above level: corners stores of storeSpan + 1 entries
// each, the span halving from 2^(depth - 1) at the root.
size_t storesAbove(int level, int corners, int depth) {
  return static_cast<size_t>(corners) * ((size_t{1} << depth) - (size_t{1} << (depth - level)) + static_cast<size_t>(level));
}

thread_local ThreadArenas threadArenas;

}  // namespace

SubdivRows::SubdivRows(int corners, int capacity, int depth) : corners_(corners), capacity_(capacity), depth_(depth) {
  ThreadArenas& t = threadArenas;
  if (t.inUse == t.arenas.size()) t.arenas.push_back(std::make_unique<Arena>());
  Arena& arena = *t.arenas[t.inUse];
  size_t needed = static_cast<size_t>(2 * depth + 1) * static_cast<size_t>(corners) * static_cast<size_t>(capacity);
  if (arena.rings.size() < needed) arena.rings.resize(needed);
  const size_t stores = storesAbove(depth, corners, depth);
  if (arena.stores.size() < stores) arena.stores.resize(stores);
  t.inUse++;
  base_ = arena.rings.data();
  stores_ = arena.stores.data();
}

PlacedVertex* SubdivRows::edgeStore(int level, int edge) {
  const int span = storeSpan(level);
  PlacedVertex* store = stores_ + storesAbove(level, corners_, depth_) + static_cast<size_t>(edge) * static_cast<size_t>(span + 1);
  for (int i = 0; i <= span; i++) store[i].placed = 0;
  return store;
}

SubdivRows::~SubdivRows() { threadArenas.inUse--; }
