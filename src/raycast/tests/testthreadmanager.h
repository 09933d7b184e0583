// A ThreadManager for tests: a fixed number of std::thread workers taking callbacks from a queue.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "sobrane/threadmanager.h"

class TestThreadManager : public KUtils::ThreadManager {
public:
  explicit TestThreadManager(int workers);
  // Runs what is queued, then joins the workers.
  ~TestThreadManager();

  void terminateAll() override {}
  // Runs the parts on threads of their own and joins them; answers the abort flag.
  int runParallel(int numThreads, KUtils::ThreadJob* job, KUtils::ProgressCallback* progress,
                  int useProgressCounter) override;
  void setLowPriority(int) override {}
  void queueCallback(KUtils::ThreadCallback* callback, void* argument) override;
  void setStackSize(int) override {}
  // The worker's index, -1 on other threads.
  int getThreadIndex() override;

  // Callbacks run to their end so far.
  int callbacksRun();

private:
  void work(int index);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<KUtils::ThreadCallback*, void*>> queue_;
  bool stopping_ = false;
  int callbacksRun_ = 0;
  std::vector<std::thread> workers_;
};
