// Small stand-ins for what the renderer hands the core: a thread pool on std::threads, a progress
// callback that records and can be told to abort, a pool of ray contexts, and a top-to-bottom
// bucket order.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sobrane/kelocontext.h"
#include "sobrane/kelothreaddata.h"
#include "sobrane/testing/nullprogress.h"
#include "sobrane/regionsequence.h"
#include "sobrane/threadmanager.h"

namespace coretest {

using namespace KUtils;

// Records lines and exception reports; setAbort(1) makes checkAbort answer 1.
class RecordingProgress : public NullProgress {
public:
  std::atomic<int> abortFlag{0};
  std::atomic<int> checks{0};
  std::atomic<unsigned> total{0};
  // Like the renderer's log, pass the first reported exception on to the next handler.
  bool passOnFirstReport = false;

  int init() override { return 1; }
  int done() override { return 1; }
  void setTotal(unsigned value) override { total.store(value); }
  unsigned getTotal() override { return total.load(); }
  int checkAbort() override {
    checks++;
    return abortFlag.load();
  }
  int getAbort() override { return abortFlag.load(); }
  void setAbort(int abort) override { abortFlag.store(abort); }
  void logMessage(int, int level, const char* format, ...) override;
  void reportException(int, const char* what) override;

  std::vector<std::string> exceptionReports();
  std::vector<std::string> lines();

private:
  std::mutex lock;
  std::vector<std::string> reports, logged;
};

// Runs the parts of a job on threads of its own and, like the system's pool, polls the progress
// callback's abort while it waits, handing an abort on to the parts through the abort flag.
class StdThreadManager : public ThreadManager {
public:
  std::atomic<int> jobsRun{0};
  std::atomic<int> abortsHandedOn{0};
  // What the parts of the last job added to the progress counter.
  std::atomic<int> lastProgressCount{0};

  void terminateAll() override {}
  int runParallel(int numThreads, ThreadJob* job, ProgressCallback* progress, int useProgressCounter) override;
  void setLowPriority(int) override {}
  void queueCallback(ThreadCallback* callback, void* argument) override;
  void setStackSize(int) override {}
  int getThreadIndex() override;
};

// A pool of plain core contexts for one render thread.
class PoolThreadData : public KeloThreadData {
public:
  explicit PoolThreadData(KeloCore* core) : core(core) {}
  KeloContext* newContext() override;
  void releaseContext(KeloContext* context) override;
  int getOddCounter1() override { return 2 * counter1 + 1; }
  void stepCounter1() override { counter1++; }
  int getOddCounter2() override { return 2 * counter2 + 1; }
  void stepCounter2() override { counter2++; }
  KeloNode* pushNode(KeloContext*, int) override { return nullptr; }
  void popNodes(KeloContext*, bool) override {}

  int contextsMade() const { return static_cast<int>(all.size()); }
  int contextsOut() const { return static_cast<int>(all.size() - free.size()); }

private:
  KeloCore* core;
  std::vector<std::unique_ptr<KeloContext>> all;
  std::vector<KeloContext*> free;
  int counter1 = 0, counter2 = 0;
};

// Regions of a fixed size, row by row from the top-left; the last column and row take the rest.
class TopToBottomOrder : public RegionSequence {
public:
  int init(int originX, int originY, int width, int height, int a, int b, int meaning) override;
  int freeRegions() override;
  int getCurrent() override { return current; }
  int getName(char* buffer, int length) override;
  int build() override;
  int reset(int reverse) override;
  SequenceRegion* nextNearest(int* index) override { return next(0, index); }
  SequenceRegion* next(int argument, int* index) override;
  SequenceRegion* findKey(int, int* index, int) override {
    *index = -1;
    return nullptr;
  }
  SequenceRegion* getRegion(int index) override;
  int getId() override { return 0; }

private:
  std::vector<SequenceRegion> regions;
  int originX = 0, originY = 0, width = 0, height = 0, cellWidth = 1, cellHeight = 1, columns = 0, rows = 0;
  int current = -1;
  int reverse = 0;
};

}  // namespace coretest
