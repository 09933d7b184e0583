// The reader/writer lock of an irradiance map, with one slot per thread index: a reader touches
// only its own slot, so readers of different slots never meet, and a writer collects every other
// slot before it writes.
#pragma once

#include "foundation/criticalsection.h"

#include <memory>

class SlotReadWriteLock {
 public:
  // No slots until setSlotCount.
  SlotReadWriteLock() = default;
  SlotReadWriteLock(const SlotReadWriteLock&) = delete;
  SlotReadWriteLock& operator=(const SlotReadWriteLock&) = delete;

  // Replaces the slots by n fresh ones (n at least 1); never while the lock is held or used.
  void setSlotCount(int n);
  int slotCount() const { return slotCount_; }

  // A slot belongs to one thread at a time; slots run from 0 to slotCount() - 1.
  void readLock(int slot);
  void readUnlock(int slot);
  // Waits until no other slot reads, then keeps new readers of other slots out until the matching
  // writeUnlock. The slot's own read locks do not hold it up, and the same slot may take it again;
  // each writeLock needs its writeUnlock.
  void writeLock(int slot);
  void writeUnlock(int slot);

  // The read locks held through a slot, for tests.
  int readers(int slot);

 private:
  struct Slot {
    int readers = 0;
    int savedReaders = 0;  // the writer's own read locks while it writes
    SpinCriticalSection section;
  };

  SpinCriticalSection mainLock_;  // held by the writer while it writes
  int writeDepth_ = 0;
  int writerSlot_ = -1;
  int slotCount_ = 0;
  std::unique_ptr<Slot[]> slots_;
};
