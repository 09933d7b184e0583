#include "raycast/searchepochs.h"

void SearchEpochs::resize(int threadCount) {
  count_ = threadCount > 0 ? threadCount : 0;
  slots_ = std::make_unique<Slot[]>(static_cast<size_t>(count_));
}

void SearchEpochs::snapshot(std::vector<uint64_t>& out) {
  out.resize(static_cast<size_t>(count_));
  // A read-modify-write rather than a load: it orders the caller's unlinking before it, so a
  // thread whose next search starts after it reads the tree without what was unlinked.
  for (int i = 0; i < count_; i++) out[static_cast<size_t>(i)] = slots_[i].value.fetch_add(0, std::memory_order_seq_cst);
}

bool SearchEpochs::passed(const std::vector<uint64_t>& snapshot) const {
  for (int i = 0; i < count_ && i < static_cast<int>(snapshot.size()); i++) {
    const uint64_t then = snapshot[static_cast<size_t>(i)];
    if ((then & 1) && slots_[i].value.load(std::memory_order_seq_cst) == then) return false;
  }
  return true;
}
