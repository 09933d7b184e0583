/*
 * Runs a tree build as jobs on worker threads while the calling thread waits and serves progress.
 * A running job can claim a free slot and queue a subtree, which raises the job count; each ending
 * job lowers it, and the one that reaches zero sets the done event. The first failure is stored
 * and makes the other jobs stop, and the waiting thread throws it once all have ended. Where both
 * locks are needed, slotLock_ is taken before the counter's lock; the reverse order could
 * deadlock.
 */
#include "raycast/buildjobs.h"

#include "raycast/bakeuvtriangle.h"
#include "raycast/mbtreebase.h"
#include "raycast/movingtriangle.h"
#include "raycast/sdtreebase.h"
#include "raycast/statictriangle.h"
#include "sobrane/progresscallback.h"
#include "sobrane/threadmanager.h"

#include <cstring>

using KUtils::ProgressCallback;

namespace {

// The text of a job's failure as the waiting thread throws it again, kept until that thread's
// next failure.
thread_local char rethrownText[512];

}  // namespace

template <class Slot>
BuildJobs<Slot>::~BuildJobs() {
  // The last job sets the done event while it still holds both locks; wait until it has left
  // them before they go.
  slotLock_.spinEnter();
  jobs_.lock.spinEnter();
  jobs_.lock.leave();
  slotLock_.leave();
}

template <class Slot>
void BuildJobs<Slot>::resetFailure() {
  failed_.store(0, std::memory_order_relaxed);
  // Must be cleared too: rethrowJobFailure prefers it, so a stale exception would hide a later
  // text failure.
  failure_ = nullptr;
}

template <class Slot>
Slot* BuildJobs<Slot>::claimSlot() {
  // A cheap early exit. The count may change right after the lock is left, so the scan below can
  // still find no free slot.
  jobs_.lock.spinEnter();
  int pending = jobs_.count;
  jobs_.lock.leave();
  if (pending >= slotCount_) return nullptr;
  for (int i = 0; i < slotCount_; i++) {
    slotLock_.spinEnter();
    // Test and set under one lock, so two threads cannot claim the same slot; writing 1 to a busy
    // slot changes nothing.
    int wasBusy = slots_[i].busy;
    slots_[i].busy = 1;
    slotLock_.leave();
    if (!wasBusy) return &slots_[i];
  }
  return nullptr;
}

template <class Slot>
void BuildJobs<Slot>::queueSlot(Slot& slot) {
  slotLock_.spinEnter();
  jobs_.lock.spinEnter();
  slot.busy = 1;
  // Counted before the hand-off, because a quick job could otherwise finish and lower the count
  // first.
  jobs_.count++;
  jobs_.lock.leave();
  slotLock_.leave();
  try {
    threadManager_->queueCallback(&slot, nullptr);
  } catch (...) {
    // Emptied before finishJob marks the slot free, as another thread may claim it at once.
    slot.records.clear();
    finishJob(slot);
    throw;
  }
}

template <class Slot>
void BuildJobs<Slot>::releaseSlot(Slot& slot) {
  // The job count is left alone, since a slot that was never queued was never counted.
  slot.records.clear();
  slotLock_.spinEnter();
  slot.busy = 0;
  slotLock_.leave();
}

template <class Slot>
void BuildJobs<Slot>::runBuildJobs(Slot& first, ProgressCallback* progress, CriticalSection& entriesLock,
                                   const int& entries) {
  if (progress) progress->logMessage(0, kBuildTraceLevel, "Creating 'done' event.\n");
  // A manual-reset event, created once and kept for later builds; ResetEvent clears the signal
  // left by the previous one.
  if (!jobs_.doneEvent) jobs_.doneEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ResetEvent(jobs_.doneEvent);

  if (progress) progress->logMessage(0, kBuildTraceLevel, "Starting first thread.\n");
  pendingTotal_.store(0, std::memory_order_relaxed);
  // Set before the first job is queued, so that every job sees it.
  summingTotal_ = true;
  try {
    queueSlot(first);
  } catch (...) {
    summingTotal_ = false;
    throw;
  }
  if (progress) progress->logMessage(0, kBuildTraceLevel, "Waiting for thread completion.\n");
  // The jobs write into the tree until the last one ends, so even a failing progress callback
  // only stops them and the wait goes on without it.
  bool polling = progress != nullptr;
  while (WaitForSingleObject(jobs_.doneEvent, 100) == WAIT_TIMEOUT) {
    if (!polling) continue;
    try {
      progress->pumpMessages();
      int shown;
      {
        CriticalSectionLock locked(entriesLock);
        // The static trees count their entries without the lock.
        shown = __atomic_load_n(&entries, __ATOMIC_RELAXED);
      }
      addPendingTotal(progress);
      progress->setProgress(shown);
      if (progress->checkAbort()) progress->setAbort(1);
    } catch (const char* text) {
      // Recording the failure makes stopped answer true, which ends the jobs early; the loop then
      // only waits.
      recordJobFailure(text, nullptr);
      polling = false;
    } catch (...) {
      recordJobFailure(nullptr, std::current_exception());
      polling = false;
    }
  }
  summingTotal_ = false;
  // Collects the deltas that jobs added after the last look.
  if (polling) {
    try {
      addPendingTotal(progress);
    } catch (const char* text) {
      recordJobFailure(text, nullptr);
    } catch (...) {
      recordJobFailure(nullptr, std::current_exception());
    }
  }
  if (progress) progress->logMessage(0, kBuildTraceLevel, "Releasing thread resources.\n");
  rethrowJobFailure();
}

template <class Slot>
void BuildJobs<Slot>::adjustTotal(ProgressCallback* progress, int delta) {
  if (!progress || delta == 0) return;
  if (summingTotal_)
    pendingTotal_.fetch_add(delta, std::memory_order_relaxed);
  else
    progress->setTotal(progress->getTotal() + delta);
}

template <class Slot>
void BuildJobs<Slot>::addPendingTotal(ProgressCallback* progress) {
  // Reads and zeroes in one step, so a delta added meanwhile waits for the next call. Deltas of +5
  // and -2 arrive as a single +3.
  const long long delta = pendingTotal_.exchange(0, std::memory_order_relaxed);
  if (delta != 0) progress->setTotal(static_cast<unsigned>(progress->getTotal() + delta));
}

template <class Slot>
void BuildJobs<Slot>::resetSlots() {
  for (int i = 0; i < slotCount_; i++) {
    slots_[i].records.clear();
    slots_[i].busy = 0;
  }
}

template <class Slot>
void BuildJobs<Slot>::finishJob(Slot& slot) {
  slotLock_.spinEnter();
  slot.busy = 0;
  jobs_.lock.spinEnter();
  // A job queues its subtrees before it ends itself, so the count cannot reach zero while work is
  // outstanding.
  if (--jobs_.count == 0) SetEvent(jobs_.doneEvent);
  jobs_.lock.leave();
  slotLock_.leave();
}

template <class Slot>
void BuildJobs<Slot>::recordJobFailure(const char* text, std::exception_ptr failure) {
  jobs_.lock.spinEnter();
  // Only the first failure is kept; later ones are often just its consequence.
  if (!failed_.load(std::memory_order_relaxed)) {
    if (text) {
      // Text is cut to 511 characters; strncpy adds no terminator to a longer one, so the next
      // line does.
      std::strncpy(failureText_, text, sizeof(failureText_) - 1);
      failureText_[sizeof(failureText_) - 1] = '\0';
    } else {
      failure_ = failure;
    }
    failed_.store(1, std::memory_order_relaxed);
  }
  jobs_.lock.leave();
}

template <class Slot>
void BuildJobs<Slot>::rethrowJobFailure() {
  if (!failed_.load(std::memory_order_relaxed)) return;
  if (failure_) std::rethrow_exception(failure_);
  // Copied out of the object, because unwinding may destroy the tree, and failureText_ with it,
  // before the text is read.
  std::strcpy(rethrownText, failureText_);
  throw static_cast<const char*>(rethrownText);
}

// The static trees (ray server, per-mesh, bake) and the motion-blur trees (ray server, per-mesh).
template class BuildJobs<TreeBuildSlot<SDTreeBase<StaticTriangle>>>;
// The member bodies are defined here and not in the header, so each slot type needs its own
// instantiation to link.
template class BuildJobs<TreeBuildSlot<SDTreeBase<int>>>;
template class BuildJobs<TreeBuildSlot<SDTreeBase<BakeUVTriangle>>>;
template class BuildJobs<TreeBuildSlot<MBTreeBase<MovingTriangle>>>;
template class BuildJobs<TreeBuildSlot<MBTreeBase<int>>>;
