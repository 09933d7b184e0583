#include "samplescope/irradiancemap/slotreadwritelock.h"

#include <windows.h>

void SlotReadWriteLock::setSlotCount(int n) {
  slots_ = std::make_unique<Slot[]>(n);
  slotCount_ = n;
}

void SlotReadWriteLock::readLock(int slot) {
  CriticalSectionSpinLock locked(slots_[slot].section);
  slots_[slot].readers++;
}

void SlotReadWriteLock::readUnlock(int slot) {
  CriticalSectionSpinLock locked(slots_[slot].section);
  slots_[slot].readers--;
}

void SlotReadWriteLock::writeLock(int slot) {
  // The slot's own readers are set aside, so that a reader taking the write lock does not wait
  // for itself.
  int ownReaders;
  {
    CriticalSectionSpinLock locked(slots_[slot].section);
    ownReaders = slots_[slot].readers;
    slots_[slot].readers = 0;
  }
  mainLock_.spinEnter();
  if (writerSlot_ == slot) {
    writeDepth_++;
    return;
  }
  slots_[slot].savedReaders = ownReaders;
  // Each other slot is held once it has drained; its readers can still count down meanwhile.
  for (int other = 0; other < slotCount_; other++) {
    if (other == slot) continue;
    for (;;) {
      slots_[other].section.spinEnter();
      if (slots_[other].readers == 0) break;
      slots_[other].section.leave();
      Sleep(0);
    }
  }
  writeDepth_++;
  writerSlot_ = slot;
}

void SlotReadWriteLock::writeUnlock(int slot) {
  if (--writeDepth_ == 0) {
    writerSlot_ = -1;
    {
      CriticalSectionSpinLock locked(slots_[slot].section);
      slots_[slot].readers = slots_[slot].savedReaders;
    }
    for (int other = 0; other < slotCount_; other++)
      if (other != slot) slots_[other].section.leave();
  }
  mainLock_.leave();
}

int SlotReadWriteLock::readers(int slot) {
  CriticalSectionSpinLock locked(slots_[slot].section);
  return slots_[slot].readers;
}
