// Which render threads may still hold pointers into an on-demand tree: each thread's count of
// search starts and ends. A snapshot taken after elements were unlinked has passed once every
// thread that was inside a search then has left it, so nothing it read can still be in use.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class SearchEpochs {
public:
  // Slots for threads 0 .. threadCount - 1; no search may run.
  void resize(int threadCount);
  int threadCount() const { return count_; }

  // Searches of one thread do not nest. Enter before reading the tree, leave after the last read;
  // a search may also leave while it holds nothing that it reads again unchecked.
  void enter(int threadIndex) { slots_[threadIndex].value.fetch_add(1, std::memory_order_seq_cst); }
  // Only snapshots, whose adds of zero change nothing, write to a thread's count besides the thread
  // itself, so leaving needs no locked add: a store that keeps the search's reads before it will do.
  void leave(int threadIndex) {
    std::atomic<uint64_t>& value = slots_[threadIndex].value;
    value.store(value.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }
  // The tree's stamp when the thread's search last (re)started; used by that thread only.
  int& startStamp(int threadIndex) { return slots_[threadIndex].startStamp; }

  // Records every thread's count into out, after the caller unlinked what it retires.
  void snapshot(std::vector<uint64_t>& out);
  // True when each thread that was inside a search at the snapshot has left it since.
  bool passed(const std::vector<uint64_t>& snapshot) const;

private:
  // Odd while the thread is inside a search; one cache line each.
  struct alignas(64) Slot {
    std::atomic<uint64_t> value{0};
    int startStamp = 0;
  };
  std::unique_ptr<Slot[]> slots_;
  int count_ = 0;
};
