#include "displacement/subdivrows.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace {

// The arenas of one thread, one per descent running on it at once.
struct ThreadArenas {
  std::vector<std::unique_ptr<std::vector<SubdivVertex>>> arenas;
  size_t inUse = 0;
};

thread_local ThreadArenas threadArenas;

}  // namespace

SubdivRows::SubdivRows(int corners, int capacity, int depth) : corners_(corners), capacity_(capacity), depth_(depth) {
  ThreadArenas& t = threadArenas;
  if (t.inUse == t.arenas.size()) t.arenas.push_back(std::make_unique<std::vector<SubdivVertex>>());
  std::vector<SubdivVertex>& arena = *t.arenas[t.inUse];
  size_t needed = static_cast<size_t>(2 * depth + 1) * static_cast<size_t>(corners) * static_cast<size_t>(capacity);
  if (arena.size() < needed) arena.resize(needed);
  t.inUse++;
  base_ = arena.data();
}

SubdivRows::~SubdivRows() { threadArenas.inUse--; }
