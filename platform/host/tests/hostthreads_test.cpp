#include "host/hostthreads.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// The threads are kept from one call to the next: calls of every size, more tasks than threads
// among them, and calls from inside tasks each run every task exactly once.
TEST(HostThreads, EveryTaskRunsOnceInCallsOfEverySizeAndFromInsideTasks) {
  for (std::size_t count : {0u, 1u, 2u, 7u, 40u, 3u}) {
    SCOPED_TRACE("tasks " + std::to_string(count));
    std::vector<std::atomic<int>> runs(count);
    hostthreads::runTasks(count, [&](std::size_t task) { runs[task]++; });
    for (std::size_t task = 0; task < count; ++task)
      EXPECT_EQ(runs[task].load(), 1) << "task " << task;
  }
  std::vector<std::atomic<int>> inner(6 * 5);
  hostthreads::runTasks(6, [&](std::size_t outer) {
    hostthreads::runTasks(5, [&](std::size_t task) { inner[outer * 5 + task]++; });
  });
  for (std::size_t i = 0; i < inner.size(); ++i)
    EXPECT_EQ(inner[i].load(), 1) << "inner task " << i;
}

// Threads started ahead, beside calls that start them too, are no more than the calls would start;
// then a call of as many tasks as processors runs them all at once.
TEST(HostThreads, ThreadsStartedAheadServeCallsBesideThem) {
  std::mutex lock;
  std::set<std::thread::id> seen;
  std::thread starter([] { hostthreads::startThreads(); });
  for (int call = 0; call < 20; ++call)
    hostthreads::runTasks(16, [&](std::size_t) {
      std::lock_guard<std::mutex> held(lock);
      seen.insert(std::this_thread::get_id());
    });
  starter.join();
  EXPECT_LE(seen.size(), hostthreads::processors());

  const std::size_t processors = hostthreads::processors();
  std::atomic<std::size_t> arrived{0};
  std::atomic<bool> allMet{true};
  hostthreads::runTasks(processors, [&](std::size_t) {
    ++arrived;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (arrived.load() < processors) {
      if (std::chrono::steady_clock::now() > deadline) {
        allMet = false;
        return;
      }
      std::this_thread::yield();
    }
  });
  EXPECT_TRUE(allMet);
}

TEST(HostThreads, TheLowestFailingTaskIsRethrownOnceEveryTaskHasRun) {
  std::atomic<int> ran{0};
  try {
    hostthreads::runTasks(12, [&](std::size_t task) {
      ran++;
      if (task == 9 || task == 4)
        throw std::runtime_error("task " + std::to_string(task));
    });
    FAIL() << "nothing thrown";
  } catch (const std::runtime_error &error) {
    EXPECT_EQ(std::string(error.what()), "task 4");
  }
  EXPECT_EQ(ran.load(), 12);
  // The failure leaves the threads serving later calls.
  std::atomic<int> later{0};
  hostthreads::runTasks(8, [&](std::size_t) { later++; });
  EXPECT_EQ(later.load(), 8);
}

// Pieces are handed out one by one, so their count follows the size alone, past the processors.
TEST(HostThreads, PiecesAreAboutGrainLongWhateverTheProcessors) {
  struct Case {
    std::size_t size, grain, pieces;
  };
  for (const Case &c : {Case{0, 10, 1}, Case{9, 10, 1}, Case{10, 10, 1}, Case{29, 10, 2}, Case{1000, 10, 100},
                        Case{5, 0, 5}}) {
    SCOPED_TRACE("size " + std::to_string(c.size) + ", grain " + std::to_string(c.grain));
    EXPECT_EQ(hostthreads::pieceCount(c.size, c.grain), c.pieces);
  }
}
