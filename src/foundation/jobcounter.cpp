/*
 * Lends a counter to one job at a time; the waiter's release, not the last finishPart, makes it
 * free again.
 */
#include "foundation/jobcounter.h"

JobCounter::~JobCounter() {
  if (doneEvent) CloseHandle(doneEvent);
}

bool JobCounter::take(int parts) {
  lock.spinEnter();
  if (count != 0 || waiterPending) {
    lock.leave();
    return false;
  }
  if (!doneEvent) doneEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  count = parts;
  waiterPending = 1;
  lock.leave();
  ResetEvent(doneEvent);
  return true;
}

void JobCounter::finishPart() {
  lock.spinEnter();
  bool last = --count == 0;
  HANDLE event = doneEvent;
  lock.leave();
  // Set outside the lock, so a woken waiter can enter release at once.
  if (last) SetEvent(event);
}

void JobCounter::release() {
  lock.spinEnter();
  waiterPending = 0;
  lock.leave();
}
