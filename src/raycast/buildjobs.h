// The jobs of one tree's parallel build, shared by the static trees and the motion-blur trees:
// build slots that carry subtrees to the thread manager's workers, the count of running jobs
// with the done event that the last one sets, and the first failure of a job, which the waiting
// thread throws again. Slot is the tree's TreeBuildSlot.
#pragma once

#include "foundation/abortflag.h"
#include "foundation/criticalsection.h"
#include "foundation/jobcounter.h"
#include "foundation/sequence.h"
#include "foundation/threadslot.h"
#include "sobrane/progresscallback.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

namespace KUtils {
class ThreadManager;
}  // namespace KUtils

// The log level of a tree build's step lines.
constexpr int kBuildTraceLevel = 30000;

template <class Slot>
class BuildJobs {
public:
  BuildJobs(const BuildJobs&) = delete;
  BuildJobs& operator=(const BuildJobs&) = delete;

  // Slots of the last build that used them; 0 before.
  int slotCount() const { return slotCount_; }

protected:
  class SlotClaim;

  BuildJobs() = default;
  // Waits until the last job of a build has left the locks.
  ~BuildJobs();

  // Replaces the slots by count new ones, each given to init; only while no job runs.
  template <class Init>
  void makeSlots(int count, Init init) {
    slots_ = std::make_unique<Slot[]>(count);
    slotCount_ = count;
    for (int i = 0; i < count; i++) init(slots_[i]);
  }
  // Forgets the failure of the last build; called before the next one makes records.
  void resetFailure();
  // True when a job failed, or when progress (may be null) reports an abort, read from flag when
  // given: progress's own (see abortFlagOf), which costs a load where getAbort costs a call. Here,
  // so that the walks over the records, which ask at every record, inline it.
  bool stopped(KUtils::ProgressCallback* progress, const AbortFlag* flag = nullptr) const {
    if (flag) return stopped(*flag);
    return failed_.load(std::memory_order_relaxed) || (progress && progress->getAbort());
  }
  // True when a job failed or flag is set: the same for a callback that answers getAbort with flag.
  bool stopped(const AbortFlag& flag) const {
    return failed_.load(std::memory_order_relaxed) || flag.aborted() != 0;
  }
  // The AbortFlag that progress's getAbort answers, or null for a callback without one; a cross
  // cast, to be made once per job rather than per record.
  static const AbortFlag* abortFlagOf(KUtils::ProgressCallback* progress) {
    return dynamic_cast<const AbortFlag*>(progress);
  }
  // While fewer jobs run than there are slots, the first free slot, marked busy; else null.
  Slot* claimSlot();
  // Counts a job for slot and hands it to the thread manager; a failing hand-off counts the job
  // done again and throws on.
  void queueSlot(Slot& slot);
  // Gives back a claimed slot that was never queued, emptied.
  void releaseSlot(Slot& slot);
  // For the upper child of a split node, over cell into out at level and depth: when handOff
  // holds and a slot is free, that slot filled with them; else null. The caller holds it in a
  // SlotClaim.
  template <class Cell, class Node>
  Slot* claimSlotFor(bool handOff, const Cell& cell, Node** out, int level, int depth) {
    Slot* slot = handOff ? claimSlot() : nullptr;
    if (slot) {
      slot->cell = cell;
      slot->out = out;
      slot->level = level;
      slot->depth = depth;
      slot->boundsKnown = false;
    }
    return slot;
  }
  // Builds the children of a split node once its records are split: the lower child's lowerCount
  // records at the front of records, the upper child's upperCount in the claimed slot or at the
  // end of stack. With a slot the upper child becomes a job of its own and the lower child is
  // built here; else the lower child is built, the upper child's records are moved to the front
  // of records and the upper child is built. buildChild(child, count) builds child 0 or 1 over
  // the first count records. False when the build stopped between the two children.
  template <class Record, class BuildChild>
  bool buildChildren(SlotClaim& claim, Sequence<Record>& records, Sequence<Record>& stack, int lowerCount,
                     int upperCount, KUtils::ProgressCallback* progress, BuildChild buildChild) {
    if (claim.claimed()) {
      claim.queue();
      buildChild(0, lowerCount);
      return true;
    }
    buildChild(0, lowerCount);
    if (stopped(progress)) return false;
    // Popped run by run onto the front, last first, as a pop per record would place them: the
    // front ends before the records left on the stack.
    _SequenceBlock<Record>* frontBlock = records.first;
    int frontIndex = 0;
    stack.popRuns(upperCount, [&](const Record* run, int length) {
      while (length > 0) {
        while (frontIndex >= frontBlock->used) {
          frontBlock = frontBlock->next;
          frontIndex = 0;
        }
        const int n = std::min(length, frontBlock->used - frontIndex);
        std::reverse_copy(run + length - n, run + length, frontBlock->elements + frontIndex);
        frontIndex += n;
        length -= n;
      }
    });
    buildChild(1, upperCount);
    return true;
  }
  // The body of slot's job: build() runs, a failure is kept for the waiting thread, then the
  // slot is emptied and freed and the job counted done.
  template <class Build>
  void runJob(Slot& slot, Build build) {
    try {
      build();
    } catch (const char* text) {
      recordJobFailure(text, nullptr);
    } catch (...) {
      recordJobFailure(nullptr, std::current_exception());
    }
    slot.records.clear();
    finishJob(slot);
  }
  // Queues first, filled by the caller, as the build's first job and waits until every job has
  // ended. Every 100 ms progress (may be null) serves messages, shows entries (read under
  // entriesLock, or atomically where appends go without it) and turns a checkAbort into the abort
  // flag. Logs each step at kBuildTraceLevel and throws a job's failure again at the end.
  void runBuildJobs(Slot& first, KUtils::ProgressCallback* progress, CriticalSection& entriesLock,
                    const int& entries);
  // Adds delta to progress's total. While runBuildJobs waits, the jobs only sum their deltas,
  // which the waiting thread adds with every look at the entries and once at the end: jobs that
  // wrote the total at every node would queue for it and keep taking the cache line that they
  // read the abort flag from at every record.
  void adjustTotal(KUtils::ProgressCallback* progress, int delta);
  // True while runBuildJobs waits, when adjustTotal only sums: a job may then hold its deltas back
  // and add them in batches, as long as it adds them all before it ends.
  bool summingTotal() const { return summingTotal_; }
  // After a failed build: every slot empty and free.
  void resetSlots();

  int slotCount_ = 0;
  std::unique_ptr<Slot[]> slots_;
  JobCounter jobs_;  // running jobs and the done event; its lock also guards the failure
  KUtils::ThreadManager* threadManager_ = nullptr;

private:
  void finishJob(Slot& slot);
  void recordJobFailure(const char* text, std::exception_ptr failure);
  void rethrowJobFailure();
  // Adds the jobs' summed deltas to progress's total.
  void addPendingTotal(KUtils::ProgressCallback* progress);

  SpinCriticalSection slotLock_;   // slots' busy flags; taken before the job counter's lock
  bool summingTotal_ = false;      // runBuildJobs waits: adjustTotal only sums
  // Each on a line of its own: jobs write the one at every node and read the other at every record.
  alignas(cacheLineSize) std::atomic<long long> pendingTotal_{0};
  alignas(cacheLineSize) std::atomic<int> failed_{0};  // a job failed: every node build stops
  char failureText_[512] = {};
  std::exception_ptr failure_;     // a failure that was not a text
};

// A slot that a node claimed for its upper child. Until it is queued, leaving the node (abort,
// failure) gives the slot back empty, so that no slot stays busy after the build.
template <class Slot>
class BuildJobs<Slot>::SlotClaim {
public:
  SlotClaim(BuildJobs& jobs, Slot* slot) : jobs_(jobs), slot_(slot) {}
  ~SlotClaim() {
    if (slot_) jobs_.releaseSlot(*slot_);
  }
  SlotClaim(const SlotClaim&) = delete;
  SlotClaim& operator=(const SlotClaim&) = delete;

  // True until the slot is queued.
  bool claimed() const { return slot_ != nullptr; }
  void queue() {
    jobs_.queueSlot(*slot_);
    slot_ = nullptr;
  }

private:
  BuildJobs& jobs_;
  Slot* slot_;
};
