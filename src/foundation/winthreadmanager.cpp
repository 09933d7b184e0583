/*
 * Hands parts of jobs and single callbacks to pooled threads and waits for jobs on the calling
 * thread. takeWorker reserves an idle record or starts a thread; the caller fills in the record
 * and queues a command, which threadProc takes and runs. Each part counts down the job's
 * JobCounter, whose event ends the wait in runParallel. lock guards the two sequences, queueLock a
 * worker's commands and stateLock its state changes. A record's job fields have no lock of their
 * own: they may be written only between the reservation and the queueing of the command.
 */
#include "foundation/winthreadmanager.h"

#include "foundation/commandqueue.h"
#include "foundation/debugoutput.h"
#include "sobrane/progresscallback.h"

#include <atomic>
#include <new>
#include <vector>

namespace {

// A new worker goes from WORKER_STARTING to WORKER_READY, then WORKER_BUSY during a command and
// WORKER_IDLE after it; takeWorker puts an idle one back to WORKER_READY, which reserves it.
// WORKER_ENDED is final and also marks a worker whose thread could not be started.
enum WorkerState {
  WORKER_IDLE = 0,
  WORKER_BUSY = 1,
  WORKER_ENDED = 2,
  WORKER_READY = 3,
  WORKER_STARTING = 4,
};

constexpr int blockSize = 10;
constexpr DWORD waitSlice = 200;
constexpr DWORD terminateTimeout = 2000;
constexpr DWORD allMessages = 0x1FF;

int readProcessorCount() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

// A static initialiser that runs before this one and asks for the count would read 0.
const int processorCount = readProcessorCount();

}  // namespace

// One pooled thread's record, shared by that thread and the manager. It must outlive the thread's
// use of it, as the thread waits on wakeEvent and takes both locks until it has set WORKER_ENDED.
struct WorkerRecord {
  KUtils::ThreadJob* job = nullptr;
  int* abortFlag = nullptr;
  int* progressCounter = nullptr;
  int partIndex = 0;
  // Written only under stateLock; read without it by the manager.
  std::atomic<int> state{WORKER_STARTING};
  HANDLE thread = nullptr;
  JobCounter* counter = nullptr;
  int partCount = 0;
  WinThreadManager* manager;
  KUtils::ThreadCallback* callback = nullptr;
  void* callbackArgument = nullptr;
  CommandQueue commands;
  HANDLE wakeEvent;
  SpinCriticalSection queueLock;
  SpinCriticalSection stateLock;

  explicit WorkerRecord(WinThreadManager* owner)
      : manager(owner), wakeEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}
  ~WorkerRecord() { CloseHandle(wakeEvent); }

  void setState(int value) {
    stateLock.spinEnter();
    state = value;
    stateLock.leave();
  }

  void queue(int command) {
    queueLock.spinEnter();
    try {
      // Adding may throw, and a lock kept then would stop the worker in nextCommand for good.
      commands.add(command);
    } catch (...) {
      queueLock.leave();
      throw;
    }
    queueLock.leave();
    SetEvent(wakeEvent);
  }

  // Waits for the next command; the wake event is reset under the queue lock so a command
  // queued after the check still wakes the wait.
  int nextCommand() {
    // Commands are taken until none is left before the thread waits, since two quick SetEvent
    // calls may wake it just once.
    for (;;) {
      int code;
      queueLock.spinEnter();
      bool taken = commands.take(&code);
      if (!taken) ResetEvent(wakeEvent);
      queueLock.leave();
      if (taken) return code;
      WaitForSingleObject(wakeEvent, INFINITE);
    }
  }

  void runPart() {
    setState(WORKER_BUSY);
    if (__atomic_load_n(abortFlag, __ATOMIC_RELAXED) == 0) {
      try {
        // An exception that left the thread's function would end the process, and the waiter would
        // miss this part's count.
        job->run(abortFlag, progressCounter, partIndex, partCount);
      } catch (...) {
        debugPrintf("[WinThreadManager] Exception in part %i\n", partIndex);
      }
    }
    // Idle before the count-down, so that every worker of a job is free again once its waiter
    // returns; the counter is kept aside because a new hand-out may rewrite the record.
    JobCounter* finished = counter;
    setState(WORKER_IDLE);
    finished->finishPart();
  }

  void runCallback() {
    setState(WORKER_BUSY);
    try {
      callback->execute(callbackArgument);
    } catch (...) {
      debugPrintf("[WinThreadManager] Exception in a callback\n");
    }
    setState(WORKER_IDLE);
  }
};

WinThreadManager::WinThreadManager() : workers(blockSize), counters(blockSize), tlsIndex(TlsAlloc()) {
  debugPrintf("[WinThreadManager] Constructor.\n");
}

WinThreadManager::~WinThreadManager() {
  debugPrintf("[WinThreadManager] Destructor.\n");
  terminateAll();
  TlsFree(tlsIndex);
}

void WinThreadManager::threadProc(void* record) {
  auto* worker = static_cast<WorkerRecord*>(record);
  // Lets getThreadIndex find the record; the slot belongs to one manager, so workers of another
  // pool give -1 there.
  TlsSetValue(worker->manager->tlsIndex, worker);
  worker->setState(WORKER_READY);
  for (;;) {
    int command = worker->nextCommand();
    if (command == THREAD_CMD_JOB) {
      worker->runPart();
    } else if (command == THREAD_CMD_CALLBACK) {
      worker->runCallback();
    } else if (command == THREAD_CMD_TERMINATE) {
      debugPrintf("[WinThreadManager] Terminating thread %i\n", worker->partIndex);
      debugPrintf("[WinThreadManager] Thread is terminating\n");
      // The record may be freed as soon as the manager sees this state, and the module unloaded
      // right after: return at once rather than through _endthread, whose unwind walks this
      // module's frames and crashed when they were already unmapped.
      worker->setState(WORKER_ENDED);
      return;
    }
  }
}

WorkerRecord* WinThreadManager::takeWorker(bool* started) {
  lock.enter();
  SequenceIterator<WorkerRecord*> it;
  it.start(workers.first);
  while (WorkerRecord** slot = it.nextPointer()) {
    WorkerRecord* worker = *slot;
    // Finding and reserving happen under lock, so two callers cannot take the same worker. Only
    // idle ones qualify: a WORKER_READY one is already promised to a caller.
    if (worker->state == WORKER_IDLE) {
      worker->setState(WORKER_READY);
      lock.leave();
      *started = false;
      return worker;
    }
  }
  WorkerRecord* worker = nullptr;
  try {
    worker = new WorkerRecord(this);
    *workers.newElementLocked() = worker;
  } catch (...) {
    // Null when the record itself could not be made; otherwise the sequence could not take it, and
    // the record belongs to nobody.
    delete worker;
    lock.leave();
    debugPrintf("[WinThreadManager] Could not make a worker\n");
    return nullptr;
  }
  worker->setState(WORKER_STARTING);
  // The worker is not idle yet, so no other caller can take it while its thread is started outside
  // the lock.
  lock.leave();
  unsigned bytes = static_cast<unsigned>(__atomic_load_n(&stackSize, __ATOMIC_RELAXED));
  uintptr_t thread = _beginthread(threadProc, bytes, worker);
  if (thread == static_cast<uintptr_t>(-1)) {
    // Never taken again; terminateAll frees it like an ended worker.
    worker->setState(WORKER_ENDED);
    debugPrintf("[WinThreadManager] Could not start a worker thread\n");
    return nullptr;
  }
  worker->thread = reinterpret_cast<HANDLE>(thread);
  *started = true;
  return worker;
}

JobCounter* WinThreadManager::takeCounter(int parts) {
  lock.enter();
  SequenceIterator<JobCounter> it;
  it.start(counters.first);
  while (JobCounter* counter = it.nextPointer()) {
    if (counter->take(parts)) {
      lock.leave();
      return counter;
    }
  }
  JobCounter* counter;
  try {
    counter = new (counters.newElementLocked()) JobCounter;
  } catch (...) {
    lock.leave();
    throw;
  }
  counter->take(parts);
  lock.leave();
  return counter;
}

int WinThreadManager::runParallel(int numThreads, KUtils::ThreadJob* job, KUtils::ProgressCallback* progress,
                                  int useProgressCounter) {
  int n = numThreads > 0 ? numThreads : getNumProcessors();
  // Workers reach these two locals through pointers, so this function must not return before each
  // part handed out has been counted.
  int abortFlag = 0;
  int progressCounter = 0;
  if (progress) {
    progress->logMessage(0, 30000, "Setting up %i thread(s)\n", n);
    progress->increaseIndent();
  }
  // Parts that no worker can take (no thread can be started) run on this thread once the others
  // are handed out, so that the job still completes. Reserved first: once a part is handed out,
  // nothing may throw before every part is counted.
  std::vector<int> ownParts;
  ownParts.reserve(static_cast<size_t>(n));
  JobCounter* counter = takeCounter(n);
  // Read once per job; it is set again on each worker, because a reused thread still has the
  // priority of its last job.
  int priority =
      __atomic_load_n(&lowPriority, __ATOMIC_RELAXED) ? THREAD_PRIORITY_BELOW_NORMAL : THREAD_PRIORITY_NORMAL;
  for (int i = 0; i < n; ++i) {
    bool started = false;
    WorkerRecord* worker = takeWorker(&started);
    if (!worker) {
      ownParts.push_back(i);
      continue;
    }
    if (started && progress && progress->getPumpMessages()) {
      // threadProc leaves WORKER_STARTING as one of its first steps; until then the host's
      // messages are kept going.
      while (worker->state == WORKER_STARTING) {
        progress->pumpMessages();
        Sleep(1);
      }
    }
    // The worker is reserved and has no command yet, so it does not read these fields; queue
    // publishes them through queueLock and so must come last.
    worker->job = job;
    worker->abortFlag = &abortFlag;
    worker->progressCounter = &progressCounter;
    worker->counter = counter;
    worker->partCount = n;
    worker->partIndex = i;
    SetThreadPriority(worker->thread, priority);
    worker->queue(THREAD_CMD_JOB);
  }
  if (!ownParts.empty() && progress)
    progress->logMessage(0, 10000, "Could not start %i of %i thread(s); their parts run on the calling thread\n",
                         static_cast<int>(ownParts.size()), n);
  for (int part : ownParts) {
    if (__atomic_load_n(&abortFlag, __ATOMIC_RELAXED) == 0) {
      try {
        job->run(&abortFlag, &progressCounter, part, n);
      } catch (...) {
        debugPrintf("[WinThreadManager] Exception in part %i\n", part);
      }
    }
    // Counted even when it was skipped or threw; with n parts expected, one missing count would
    // keep the loop below waiting.
    counter->finishPart();
  }
  for (;;) {
    DWORD result;
    if (progress && progress->getPumpMessages())
      result = MsgWaitForMultipleObjects(1, &counter->doneEvent, FALSE, waitSlice, allMessages);
    else
      result = WaitForSingleObject(counter->doneEvent, waitSlice);
    // A waiting window message gives WAIT_OBJECT_0 + 1 and a passed slice WAIT_TIMEOUT; both go on
    // below to progress and abort.
    if (result == WAIT_OBJECT_0) break;
    if (!progress) continue;
    if (useProgressCounter)
      progress->setProgress(static_cast<unsigned>(__atomic_load_n(&progressCounter, __ATOMIC_RELAXED)));
    else
      progress->setProgress(progress->getProgress());
    int abort = progress->checkAbort();
    __atomic_store_n(&abortFlag, abort, __ATOMIC_RELAXED);
    if (abort) progress->setAbort(1);
    if (progress->getPumpMessages()) progress->pumpMessages();
  }
  counter->release();
  if (progress) {
    progress->decreaseIndent();
    progress->logMessage(0, 30000, "Threads completed\n");
    if (progress->getPumpMessages()) progress->pumpMessages();
  }
  return abortFlag;
}

void WinThreadManager::setLowPriority(int on) { __atomic_store_n(&lowPriority, on, __ATOMIC_RELAXED); }

void WinThreadManager::queueCallback(KUtils::ThreadCallback* callback, void* argument) {
  bool started = false;
  WorkerRecord* worker = takeWorker(&started);
  if (!worker) {
    // An exception of the callback reaches the caller here, while on a worker it is caught and
    // traced.
    callback->execute(argument);
    return;
  }
  worker->callback = callback;
  worker->callbackArgument = argument;
  worker->queue(THREAD_CMD_CALLBACK);
}

void WinThreadManager::setStackSize(int bytes) { __atomic_store_n(&stackSize, bytes, __ATOMIC_RELAXED); }

int WinThreadManager::getThreadIndex() {
  auto* worker = static_cast<WorkerRecord*>(TlsGetValue(tlsIndex));
  return worker ? worker->partIndex : -1;
}

int WinThreadManager::workerCount() {
  lock.enter();
  int count = workers.count;
  lock.leave();
  return count;
}

int WinThreadManager::counterCount() {
  lock.enter();
  int count = counters.count;
  lock.leave();
  return count;
}

void WinThreadManager::terminateAll() {
  debugPrintf("[WinThreadManager] Terminating %i threads\n", workers.count);
  SequenceIterator<WorkerRecord*> it;
  it.start(workers.first);
  while (WorkerRecord** slot = it.nextPointer()) {
    WorkerRecord* worker = *slot;
    // A busy worker takes this command after the present one. One whose thread never started is
    // already WORKER_ENDED, so the wait below is skipped.
    worker->queue(THREAD_CMD_TERMINATE);
    debugPrintf("[WinThreadManager] Waiting for KGL thread to finish...\n");
    DWORD start = GetTickCount();
    // The limit starts anew for each worker: three that hang take about 6 seconds.
    while (worker->state != WORKER_ENDED && GetTickCount() - start < terminateTimeout) {
      MSG message;
      if (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessage(&message);
      }
      Sleep(1);
    }
    if (worker->state != WORKER_ENDED) {
      // Its thread may still use the record and its events, so they are never freed.
      debugPrintf("[WinThreadManager] Thread did not terminate for the timeout interval\n");
      continue;
    }
    // The worker leaves stateLock right after its last store; once we hold it, it touches the
    // record no more.
    worker->stateLock.spinEnter();
    worker->stateLock.leave();
    delete worker;
  }
  workers.freeMem();
  // The counters were built by placement new in the sequence's memory, so each is destroyed by
  // hand before that memory is freed.
  SequenceIterator<JobCounter> counterIt;
  counterIt.start(counters.first);
  while (JobCounter* counter = counterIt.nextPointer()) counter->~JobCounter();
  counters.freeMem();
  debugPrintf("[WinThreadManager] All threads terminated\n");
}

KUtils::ThreadManager* newThreadManager() { return new WinThreadManager; }

void deleteThreadManager(KUtils::ThreadManager* manager) { delete static_cast<WinThreadManager*>(manager); }

int getNumProcessors() { return processorCount; }
