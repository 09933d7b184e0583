// The system's worker-thread pool. Workers are made only when no idle one is found and live until
// the pool is terminated; a thread that waits for a parallel job keeps the host's messages and
// the progress display going.
#pragma once

#include "foundation/criticalsection.h"
#include "foundation/jobcounter.h"
#include "foundation/sequence.h"
#include "sobrane/threadmanager.h"

#include <windows.h>

struct WorkerRecord;

// Worker commands, the codes in a worker's command queue.
constexpr int THREAD_CMD_JOB = 4096;
constexpr int THREAD_CMD_TERMINATE = 4097;
constexpr int THREAD_CMD_CALLBACK = 4098;

class WinThreadManager final : public KUtils::ThreadManager {
 public:
  // Empty pool with a TLS slot of its own; traces "[WinThreadManager] Constructor.\n".
  WinThreadManager();
  // Traces "[WinThreadManager] Destructor.\n", terminates every worker and frees the TLS slot.
  ~WinThreadManager();
  WinThreadManager(const WinThreadManager&) = delete;
  WinThreadManager& operator=(const WinThreadManager&) = delete;

  // Ends every worker (each gets 2000 ms, keeping the caller's messages going) and frees the
  // workers and job counters; a worker that does not end is dropped and never freed. Called when
  // no job runs; the pool is usable afterwards.
  void terminateAll() override;
  // Runs numThreads parts of job (0 or less: one per processor), one per idle or new worker, and
  // returns once every part is counted: 0, or nonzero when progress asked to abort (parts not yet
  // started are then skipped). A part that no worker can take (no thread can be started) runs on
  // the calling thread after the others are handed out, with a warning through progress; an
  // abort does not reach it while it runs. progress may be null.
  int runParallel(int numThreads, KUtils::ThreadJob* job, KUtils::ProgressCallback* progress,
                  int useProgressCounter) override;
  // Workers run below normal priority from their next part on when on is nonzero.
  void setLowPriority(int on) override;
  // Runs callback->execute(argument) on an idle or new worker and returns at once; when no
  // worker can be had, runs it on the calling thread before returning.
  void queueCallback(KUtils::ThreadCallback* callback, void* argument) override;
  // Stack size of workers made afterwards; 0 is the platform default.
  void setStackSize(int bytes) override;
  // On a worker of this pool, the index of the part it was last given; -1 on any other thread.
  int getThreadIndex() override;

  // Workers and job counters in the pool, idle or not.
  int workerCount();
  int counterCount();

 private:
  static void threadProc(void* record);
  // An idle worker reserved for a hand-out, or a new one (*started set); null when none can be
  // made.
  WorkerRecord* takeWorker(bool* started);
  JobCounter* takeCounter(int parts);

  Sequence<WorkerRecord*> workers;
  Sequence<JobCounter> counters;
  CriticalSection lock;
  int lowPriority = 0;  // read and written atomically: set from any thread
  int stackSize = 0;
  DWORD tlsIndex;
};

// A new, empty pool.
KUtils::ThreadManager* newThreadManager();
// Destroys a pool made by newThreadManager; null is ignored.
void deleteThreadManager(KUtils::ThreadManager* manager);
// The processor count, read once when the module's static initialisers run.
int getNumProcessors();
