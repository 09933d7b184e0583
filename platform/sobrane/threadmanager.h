#pragma once

namespace KUtils {

class ProgressCallback;

// One part of a parallel job. A part polls *abortFlag to stop early and may add its
// progress to *progressCounter.
class ThreadJob {
public:
  virtual void run(int *abortFlag, int *progressCounter, int partIndex, int partCount) = 0;

protected:
  ~ThreadJob() = default;
};

// Work handed to one worker by queueCallback; the caller signals its own completion.
class ThreadCallback {
public:
  virtual void execute(void *argument) = 0;

protected:
  ~ThreadCallback() = default;
};

// The worker-thread pool that the renderer hands to the core library, the ray server and
// the tree builders. The slot order is relied on by the core library.
class ThreadManager {
public:
  // Ends and frees every worker and job counter; the pool stays usable.
  virtual void terminateAll() = 0;
  // Runs numThreads parts of job (0: one per processor) and blocks until all are counted;
  // returns the abort flag. progress may be null.
  virtual int runParallel(int numThreads, ThreadJob *job, ProgressCallback *progress,
                          int useProgressCounter) = 0;
  // Workers run below normal priority from the next hand-out on when on is nonzero.
  virtual void setLowPriority(int on) = 0;
  // Runs callback->execute(argument) on an idle or new worker and returns at once.
  virtual void queueCallback(ThreadCallback *callback, void *argument) = 0;
  // Stack size for workers created afterwards; 0 is the platform default.
  virtual void setStackSize(int bytes) = 0;
  // The part index of the calling worker, -1 on any other thread.
  virtual int getThreadIndex() = 0;

protected:
  ~ThreadManager() = default;
};

} // namespace KUtils
