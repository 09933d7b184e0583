#include "host/hostthreads.h"

#include <atomic>
#include <stdexcept>
#include <string>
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
