#include "samplescope/irradiancemap/slotreadwritelock.h"

#include <winhooks.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace {

// A thread that runs the tasks given to it in order: the lock's critical sections belong to the
// thread that entered them, so a writer's lock and unlock must run on one thread.
class TaskThread {
 public:
  TaskThread() : thread_([this] { loop(); }) {}
  ~TaskThread() {
    post(nullptr);
    thread_.join();
  }
  void post(std::function<void()> task) {
    std::lock_guard<std::mutex> locked(mutex_);
    tasks_.push(std::move(task));
    wake_.notify_all();
  }
  // Posts the task and waits until it has run.
  void run(std::function<void()> task) {
    std::atomic<bool> done{false};
    post([&] {
      task();
      done = true;
    });
    while (!done) std::this_thread::yield();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::queue<std::function<void()>> tasks_;
  std::thread thread_;

  void loop() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> locked(mutex_);
        wake_.wait(locked, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop();
      }
      if (!task) return;
      task();
    }
  }
};

// Sleep(0) calls counted from here on: a thread that waits for a lock's slot yields through it.
std::atomic<int> yields{0};
void countYield() { yields++; }

class YieldCount {
 public:
  YieldCount() {
    yields = 0;
    kwin32::hooks::onSleepZero = &countYield;
  }
  ~YieldCount() { kwin32::hooks::onSleepZero = nullptr; }
  // Returns once some thread has yielded since the last call.
  void awaitYield() {
    while (yields.exchange(0) == 0) std::this_thread::yield();
  }
};

TEST(SlotReadWriteLock, AReaderTakesTheWriteLockOfItsSlotAndGetsItsReadBack) {
  for (int slots : {1, 4}) {
    SlotReadWriteLock lock;
    lock.setSlotCount(slots);
    lock.readLock(0);
    lock.writeLock(0);
    EXPECT_EQ(lock.readers(0), 0) << slots;
    lock.writeUnlock(0);
    EXPECT_EQ(lock.readers(0), 1) << slots;
    lock.readUnlock(0);
    EXPECT_EQ(lock.readers(0), 0) << slots;
    lock.writeLock(0);
    lock.writeUnlock(0);
  }
}

TEST(SlotReadWriteLock, AWriterWaitsForReadersOfOtherSlotsAndKeepsNewOnesOut) {
  SlotReadWriteLock lock;
  lock.setSlotCount(4);
  YieldCount count;
  TaskThread writer;
  std::atomic<bool> writing{false};

  lock.readLock(3);
  writer.post([&] {
    lock.writeLock(0);
    writing = true;
  });
  count.awaitYield();  // the writer found slot 3 in use
  EXPECT_FALSE(writing);
  lock.readUnlock(3);
  while (!writing) std::this_thread::yield();

  std::atomic<bool> reading{false};
  std::thread reader([&] {
    lock.readLock(3);
    reading = true;
    lock.readUnlock(3);
  });
  count.awaitYield();  // the reader found slot 3 held
  EXPECT_FALSE(reading);
  writer.run([&] { lock.writeUnlock(0); });
  reader.join();
  EXPECT_TRUE(reading);
}

TEST(SlotReadWriteLock, ANestedWriteLockNeedsAnUnlockForEachLock) {
  SlotReadWriteLock lock;
  lock.setSlotCount(3);
  YieldCount count;
  TaskThread writer;
  writer.run([&] {
    lock.writeLock(0);
    lock.writeLock(0);
  });
  std::atomic<bool> reading{false};
  std::thread reader([&] {
    lock.readLock(2);
    reading = true;
    lock.readUnlock(2);
  });
  count.awaitYield();
  writer.run([&] { lock.writeUnlock(0); });
  // Only a wrong lock lets the reader in here; the pause gives it the chance.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(reading);
  writer.run([&] { lock.writeUnlock(0); });
  reader.join();
  EXPECT_TRUE(reading);
}

// Writers change two values in two steps; readers of every slot must never see them differ.
TEST(SlotReadWriteLock, ReadersNeverSeeAWriteHalfDone) {
  constexpr int threads = 6;
  constexpr int rounds = 3000;
  SlotReadWriteLock lock;
  lock.setSlotCount(threads);
  long first = 0, second = 0;
  std::atomic<int> torn{0};
  std::vector<std::thread> workers;
  for (int slot = 0; slot < threads; slot++) {
    workers.emplace_back([&, slot] {
      for (int round = 0; round < rounds; round++) {
        if (round % 10 == slot % 10) {
          lock.writeLock(slot);
          first++;
          second = first;
          lock.writeUnlock(slot);
        } else {
          lock.readLock(slot);
          if (first != second) torn++;
          lock.readUnlock(slot);
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(first, threads * rounds / 10);
  EXPECT_EQ(second, first);
}

}  // namespace
