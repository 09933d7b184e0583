// The count of unfinished parts of one parallel job, with a manual-reset event that is set when
// the count reaches zero. The thread manager keeps its counters in a Sequence by value (built in
// place, destroyed by the manager); tree builders keep one of their own and use its fields.
#pragma once

#include "foundation/criticalsection.h"

#include <windows.h>

struct JobCounter {
  SpinCriticalSection lock;
  int count = 0;               // parts not yet finished
  HANDLE doneEvent = nullptr;  // made at the first take, kept until destruction
  // 1 from a take until the waiter has seen doneEvent: a count of 0 alone does not make the
  // counter free, because the last part sets the event after leaving the lock.
  int waiterPending = 0;

  JobCounter() = default;
  // Closes the event, if any.
  ~JobCounter();
  JobCounter(const JobCounter&) = delete;
  JobCounter& operator=(const JobCounter&) = delete;

  // Takes a free counter (count 0 and no waiter pending) for a job of parts > 0 parts and resets
  // its event; false when the counter is busy.
  bool take(int parts);
  // Counts one part as finished; the part that brings the count to 0 sets doneEvent.
  void finishPart();
  // Frees the counter for the next take; called by the waiter after it has seen doneEvent.
  void release();
};
