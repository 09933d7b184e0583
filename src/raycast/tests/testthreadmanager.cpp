/*
 * Runs queued callbacks on a fixed set of workers, and parallel jobs on fresh threads made for
 * each call. One mutex guards the queue, the stop flag and the count of finished callbacks.
 */
#include "testthreadmanager.h"

namespace {

// Set once as a worker starts; threads made by runParallel keep -1.
thread_local int workerIndex = -1;

}  // namespace

TestThreadManager::TestThreadManager(int workers) {
  for (int i = 0; i < workers; i++) workers_.emplace_back([this, i] { work(i); });
}

TestThreadManager::~TestThreadManager() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

int TestThreadManager::runParallel(int numThreads, KUtils::ThreadJob* job, KUtils::ProgressCallback*, int) {
  int abortFlag = 0;
  int progressCounter = 0;
  std::vector<std::thread> parts;
  for (int i = 0; i < numThreads; i++)
    parts.emplace_back([&, i] { job->run(&abortFlag, &progressCounter, i, numThreads); });
  for (std::thread& part : parts) part.join();
  return abortFlag;
}

void TestThreadManager::queueCallback(KUtils::ThreadCallback* callback, void* argument) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.emplace_back(callback, argument);
  }
  wake_.notify_one();
}

int TestThreadManager::getThreadIndex() { return workerIndex; }

int TestThreadManager::callbacksRun() {
  std::lock_guard<std::mutex> lock(mutex_);
  return callbacksRun_;
}

void TestThreadManager::work(int index) {
  workerIndex = index;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // Waking with an empty queue means stopping, so workers leave only after draining it,
    // including callbacks queued by the callback they just ran.
    if (queue_.empty()) return;
    auto [callback, argument] = queue_.front();
    queue_.pop_front();
    // Callbacks run unlocked, so they can queue more work and other workers can proceed.
    lock.unlock();
    callback->execute(argument);
    lock.lock();
    callbacksRun_++;
  }
}
