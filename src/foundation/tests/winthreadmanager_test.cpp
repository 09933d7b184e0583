/*
 * Exercises a thread pool that splits a job into parts, hands them to idle or new workers and
 * waits on a counter until all parts are done. Jobs written for the tests record which thread ran
 * each part, and their bodies block on conditions, so that overlaps which would otherwise depend
 * on timing are forced. The checks then compare those records with the pool's worker and counter
 * counts, the recorded progress calls and the debug trace. Every fixture test has a pool of its
 * own, so the counts start from zero. The records of the Windows emulation are shared by the
 * process and are cleared where they matter.
 */
#include "foundation/winthreadmanager.h"

#include "eventually.h"
#include "recordingprogress.h"
#include "winhooks.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// The pool reads the processor count once, when the module's static initialisers run: this one
// runs before them.
struct FourProcessors {
  FourProcessors() { kwin32::hooks::setProcessorCount(4); }
};
// Lower numbers run earlier, and 101 is the first one open to programs. Without it the order
// between source files is unspecified, and the pool might read the real processor count instead of
// 4.
__attribute__((init_priority(101))) FourProcessors fourProcessors;

// Asks the running thread itself, so it shows the stack the thread really got and not the one
// requested. The attributes are filled by the call and have to be destroyed afterwards.
size_t stackSizeOfThisThread() {
  pthread_attr_t attributes;
  pthread_getattr_np(pthread_self(), &attributes);
  size_t size = 0;
  pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  return size;
}

struct PartRecord {
  int index;
  int count;
  DWORD thread;
  // The pool's own number for the thread; a thread that is not one of its workers gets -1.
  int threadIndex;
  size_t stackSize;
};

// A job whose parts record where they ran and then do what the test asks.
class RecordingJob : public KUtils::ThreadJob {
 public:
  explicit RecordingJob(
      KUtils::ThreadManager* manager, std::function<void(int*, int*, int)> body = [](int*, int*, int) {})
      : manager_(manager), body_(std::move(body)) {}
  void run(int* abortFlag, int* progressCounter, int partIndex, int partCount) override {
    {
      // The record is written before the body runs, because bodies wait for parts() to grow. The
      // lock ends with this block; held during the body, it would keep the other parts from
      // recording and the wait could not succeed.
      std::lock_guard<std::mutex> lock(mutex_);
      parts_.push_back(
          {partIndex, partCount, GetCurrentThreadId(), manager_->getThreadIndex(), stackSizeOfThisThread()});
    }
    body_(abortFlag, progressCounter, partIndex);
  }
  std::vector<PartRecord> parts() {
    // Returns a copy, since other parts may still be adding records while the caller reads.
    std::lock_guard<std::mutex> lock(mutex_);
    return parts_;
  }
  // A thread that ran several parts counts once, so the size tells how many different threads took
  // part.
  std::set<DWORD> threads() {
    std::set<DWORD> ids;
    for (const PartRecord& part : parts()) ids.insert(part.thread);
    return ids;
  }

 private:
  KUtils::ThreadManager* manager_;
  std::function<void(int*, int*, int)> body_;
  std::mutex mutex_;
  std::vector<PartRecord> parts_;
};

// A job whose parts wait until all of them have started, so that each holds its own worker.
class SpreadJob : public RecordingJob {
 public:
  // The count has to match the number of parts given to runParallel. With four, no part returns
  // before the fourth has recorded itself, so four threads are needed at once. A larger count
  // would keep the parts waiting until eventually gives up.
  SpreadJob(KUtils::ThreadManager* manager, size_t parts)
      : RecordingJob(manager, [this, parts](int*, int*, int) {
          // The captured count has the same name as the method, hence this-> in the call.
          eventually([&] { return this->parts().size() >= parts; });
        }) {}
};

class WinThreadManagerTest : public ::testing::Test {
 protected:
  // The cast gives access to workerCount, counterCount and the settings of the concrete class.
  void SetUp() override { manager = static_cast<WinThreadManager*>(newThreadManager()); }
  void TearDown() override { deleteThreadManager(manager); }

  WinThreadManager* manager = nullptr;
};

TEST_F(WinThreadManagerTest, ZeroThreadsRunsOnePartPerProcessorOnFourWorkers) {
  EXPECT_EQ(getNumProcessors(), 4);
  RecordingProgress progress;
  SpreadJob job(manager, 4);
  EXPECT_EQ(manager->runParallel(0, &job, &progress, 0), 0);

  std::vector<PartRecord> parts = job.parts();
  ASSERT_EQ(parts.size(), 4u);
  // Parts record themselves in any order. After sorting, part i is expected on worker i, because a
  // new pool makes its workers in the order of the parts.
  std::sort(parts.begin(), parts.end(), [](auto& a, auto& b) { return a.index < b.index; });
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(parts[i].index, i);
    EXPECT_EQ(parts[i].count, 4);
    EXPECT_EQ(parts[i].threadIndex, i);
    EXPECT_NE(parts[i].thread, GetCurrentThreadId());
  }
  EXPECT_EQ(job.threads().size(), 4u);
  EXPECT_EQ(manager->workerCount(), 4);
  // The calling thread only waits here and is not a worker.
  EXPECT_EQ(manager->getThreadIndex(), -1);

  std::vector<RecordingProgress::Line> lines = progress.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, 30000);
  EXPECT_EQ(lines[0].text, "Setting up 4 thread(s)\n");
  EXPECT_EQ(lines[1].level, 30000);
  EXPECT_EQ(lines[1].text, "Threads completed\n");
  // Any indentation made for the messages has been taken back by the end.
  EXPECT_EQ(progress.indent(), 0);
}

TEST_F(WinThreadManagerTest, ASecondCallReusesTheIdleWorkersAndTheFreeCounter) {
  SpreadJob first(manager, 4);
  SpreadJob second(manager, 4);
  ASSERT_EQ(manager->runParallel(0, &first, nullptr, 0), 0);
  ASSERT_EQ(manager->runParallel(0, &second, nullptr, 0), 0);
  EXPECT_EQ(second.parts().size(), 4u);
  EXPECT_EQ(first.threads(), second.threads());
  EXPECT_EQ(manager->workerCount(), 4);
  EXPECT_EQ(manager->counterCount(), 1);
}

TEST_F(WinThreadManagerTest, AJobStartedWhileAllWorkersAreBusyGetsNewWorkers) {
  std::atomic<bool> release{false};
  RecordingJob blocked(manager, [&](int*, int*, int) { eventually([&] { return release.load(); }); });
  // The call returns only when the job is done, so it needs a thread of its own while the test
  // goes on.
  std::thread owner([&] { manager->runParallel(4, &blocked, nullptr, 0); });
  // All four workers must be held before the second job starts; otherwise it could be given one
  // that is still idle.
  ASSERT_TRUE(eventually([&] { return blocked.parts().size() == 4; }));

  SpreadJob second(manager, 4);
  EXPECT_EQ(manager->runParallel(4, &second, nullptr, 0), 0);
  release = true;
  owner.join();

  std::set<DWORD> busy = blocked.threads();
  for (DWORD thread : second.threads()) EXPECT_EQ(busy.count(thread), 0u);
  // Four blocked workers and four new ones, with one counter for each of the two jobs that
  // overlap.
  EXPECT_EQ(manager->workerCount(), 8);
  EXPECT_EQ(manager->counterCount(), 2);
}

TEST_F(WinThreadManagerTest, NestedJobsGetIdleOrNewWorkersNeverBusyOnes) {
  // Every outer part keeps its worker busy until all nested jobs are done. Nested jobs start only
  // once every outer part holds its worker: before that, a worker that finished a nested part is
  // rightly idle and may still be handed an outer part.
  std::vector<std::unique_ptr<SpreadJob>> inner;
  // One nested job for each outer part, so that their records stay apart.
  for (int i = 0; i < 3; ++i) inner.push_back(std::make_unique<SpreadJob>(manager, 3));
  std::atomic<int> nestedDone{0};
  RecordingJob outer(manager, [&](int*, int*, int partIndex) {
    eventually([&] { return outer.parts().size() == 3; });
    EXPECT_EQ(manager->runParallel(3, inner[partIndex].get(), nullptr, 0), 0);
    // Waiting for a nested job leaves the worker its own index.
    EXPECT_EQ(manager->getThreadIndex(), partIndex);
    nestedDone.fetch_add(1);
    // An outer part that left early would free its worker for a nested part still to be handed
    // out, and the check for separate threads below would fail.
    eventually([&] { return nestedDone.load() == 3; });
  });
  ASSERT_EQ(manager->runParallel(3, &outer, nullptr, 0), 0);

  std::set<DWORD> outerThreads = outer.threads();
  ASSERT_EQ(outerThreads.size(), 3u);
  for (auto& job : inner) {
    std::vector<PartRecord> parts = job->parts();
    EXPECT_EQ(parts.size(), 3u);
    for (const PartRecord& part : parts) EXPECT_EQ(outerThreads.count(part.thread), 0u);
  }
}

TEST_F(WinThreadManagerTest, ConcurrentJobsEachReturnOnlyAfterTheirOwnParts) {
  // A counter is reused only after its waiter has seen the done event: a waiter must never
  // return early because of another job's late signal.
  std::atomic<int> failures{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 6; ++t) {
    callers.emplace_back([&] {
      // Six callers with 300 rounds each make counters change hands often. Both done and the job
      // live for one round only, so a call that returned too early would find fewer than three
      // finished parts.
      for (int i = 0; i < 300; ++i) {
        std::atomic<int> done{0};
        RecordingJob job(manager, [&](int*, int*, int) { done.fetch_add(1); });
        manager->runParallel(3, &job, nullptr, 0);
        // Counted here and checked once after the threads are joined.
        if (done.load() != 3) failures.fetch_add(1);
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(failures.load(), 0);
  // At most six jobs wait at the same time, so no more than six counters are needed.
  EXPECT_LE(manager->counterCount(), 6);
}

TEST_F(WinThreadManagerTest, AnAbortFromTheProgressCallbackReachesRunningPartsAndIsReturned) {
  RecordingProgress progress;
  progress.abortAnswer = 1;
  std::atomic<int> sawAbort{0};
  RecordingJob job(manager, [&](int* abortFlag, int*, int) {
    if (eventually([&] { return __atomic_load_n(abortFlag, __ATOMIC_RELAXED) != 0; })) sawAbort.fetch_add(1);
  });
  EXPECT_NE(manager->runParallel(4, &job, &progress, 0), 0);
  // Compared with the parts that ran and not with 4, because a part that starts after the abort is
  // skipped.
  EXPECT_EQ(sawAbort.load(), static_cast<int>(job.parts().size()));
  std::vector<int> requests = progress.abortRequests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0], 1);
}

TEST_F(WinThreadManagerTest, PartsStartedAfterAnAbortAreSkippedButCounted) {
  // Part 0 raises the job's abort flag; the hand-out of part 1 waits until it has.
  std::atomic<bool> raised{false};
  RecordingProgress progress;
  progress.abortAnswer = 1;
  progress.pumpAnswer = [&](int call) {
    // The second pump call comes before part 1 is handed out, so holding it there keeps that part
    // back.
    if (call == 2) eventually([&] { return raised.load(); });
    return 0;
  };
  RecordingJob job(manager, [&](int* abortFlag, int*, int partIndex) {
    if (partIndex == 0) {
      // The flag is stored before raised. Whoever sees raised also sees the flag, so part 1 cannot
      // start with the old value.
      __atomic_store_n(abortFlag, 1, __ATOMIC_RELAXED);
      raised = true;
    }
  });
  EXPECT_NE(manager->runParallel(4, &job, &progress, 0), 0);
  std::vector<PartRecord> parts = job.parts();
  // Parts 1 to 3 never ran their bodies, yet runParallel returned, which it could not do had they
  // been left out of the count.
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].index, 0);
  EXPECT_EQ(manager->counterCount(), 1);
}

TEST_F(WinThreadManagerTest, PartsThatNoThreadCanBeStartedForRunOnTheCallingThread) {
  // Workers made beforehand keep theirs; a cap on the address space below the stack of a new
  // worker makes every further thread fail, as a process short of threads or memory sees it.
  struct Case {
    int workersBefore;
    int parts;
  };
  for (Case c : {Case{0, 3}, Case{1, 3}}) {
    WinThreadManager* pool = static_cast<WinThreadManager*>(newThreadManager());
    if (c.workersBefore > 0) {
      // Runs before the large stack size is set, so this worker is already there when the limit
      // takes hold.
      SpreadJob warmUp(pool, static_cast<size_t>(c.workersBefore));
      ASSERT_EQ(pool->runParallel(c.workersBefore, &warmUp, nullptr, 0), 0);
    }
    // One GiB for the stack of a new worker against 256 MiB of address space left free: the thread
    // cannot be made, while ordinary allocations still succeed.
    constexpr rlim_t stackBytes = rlim_t{1} << 30;
    pool->setStackSize(static_cast<int>(stackBytes));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    ASSERT_NE(statm, nullptr);
    // The first number in statm is the size of the whole address space in pages.
    ASSERT_EQ(std::fscanf(statm, "%ld", &pages), 1);
    std::fclose(statm);
    rlimit capped = saved;
    // Only the soft limit is lowered, which allows it to be raised again afterwards.
    capped.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + stackBytes / 4;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &capped), 0);
    RecordingProgress progress;
    // A worker's part holds its worker until every part has run, so that no later part finds it
    // idle again.
    const DWORD caller = GetCurrentThreadId();
    std::atomic<int> ran{0};
    RecordingJob job(pool, [&](int*, int*, int) {
      ran.fetch_add(1);
      // The calling thread must not wait here, since it runs the remaining parts one after another
      // and would be waiting for itself.
      if (GetCurrentThreadId() != caller) eventually([&] { return ran.load() == c.parts; });
    });
    const int result = pool->runParallel(c.parts, &job, &progress, 0);
    // Restored before anything is checked, so that a failed check cannot leave the process with
    // the low limit.
    setrlimit(RLIMIT_AS, &saved);

    // Without a worker all three parts fall to the caller; with one worker part 0 goes to it and
    // two are left.
    const int ownParts = c.parts - c.workersBefore;
    EXPECT_EQ(result, 0) << c.workersBefore;
    std::vector<PartRecord> parts = job.parts();
    std::sort(parts.begin(), parts.end(), [](auto& a, auto& b) { return a.index < b.index; });
    ASSERT_EQ(parts.size(), static_cast<size_t>(c.parts)) << c.workersBefore;
    for (int i = 0; i < c.parts; ++i) {
      EXPECT_EQ(parts[i].index, i);
      EXPECT_EQ(parts[i].thread == GetCurrentThreadId(), i >= c.workersBefore) << c.workersBefore << " " << i;
    }
    const std::string warning = "Could not start " + std::to_string(ownParts) + " of " + std::to_string(c.parts) +
                                " thread(s); their parts run on the calling thread\n";
    std::vector<RecordingProgress::Line> lines = progress.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](auto& line) { return line.level == 10000 && line.text == warning; }))
        << c.workersBefore;
    deleteThreadManager(pool);
  }
}

TEST_F(WinThreadManagerTest, TheProgressShownFollowsThePartsCounterOrIsReSetToItself) {
  struct Case {
    int useProgressCounter;
    unsigned expected;
  };
  // With the counter in use four parts add 10 each and 40 is shown. Without it the counter is
  // ignored and the 17 that the progress reports is set again.
  for (Case c : {Case{1, 40}, Case{0, 17}}) {
    RecordingProgress progress;
    progress.progressAnswer = 17;
    RecordingJob job(manager, [&](int*, int* counter, int) {
      __atomic_fetch_add(counter, 10, __ATOMIC_RELAXED);
      // The parts stay until the value has been shown; otherwise the job could end before the
      // waiting loop looks at the counter.
      eventually([&] {
        std::vector<unsigned> values = progress.progressValues();
        return std::find(values.begin(), values.end(), c.expected) != values.end();
      });
    });
    EXPECT_EQ(manager->runParallel(4, &job, &progress, c.useProgressCounter), 0);
    std::vector<unsigned> values = progress.progressValues();
    EXPECT_NE(std::find(values.begin(), values.end(), c.expected), values.end()) << c.useProgressCounter;
  }
}

TEST_F(WinThreadManagerTest, MessagesArePumpedWhileWaitingWhenTheProgressAsks) {
  RecordingProgress progress;
  progress.pumpAnswer = [](int) { return 1; };
  RecordingJob job(manager, [&](int*, int*, int) { eventually([&] { return progress.pumpCount() >= 2; }); });
  EXPECT_EQ(manager->runParallel(2, &job, &progress, 0), 0);
  // Handing out the two parts accounts for two calls, so a third one has to come from the wait.
  EXPECT_GE(progress.pumpCount(), 3);
}

TEST_F(WinThreadManagerTest, AThrowingPartIsCountedAndTraced) {
  kwin32::hooks::clearDebugOutput();
  RecordingJob job(manager, [](int*, int*, int partIndex) {
    // Throws a plain character pointer, which a handler for std::exception alone would not catch.
    // The other part and the result are not affected.
    if (partIndex == 1) throw "part failed";
  });
  EXPECT_EQ(manager->runParallel(2, &job, nullptr, 0), 0);
  EXPECT_NE(kwin32::hooks::debugOutput().find("[WinThreadManager] Exception in part 1\n"), std::string::npos);
}

TEST_F(WinThreadManagerTest, LowPriorityAppliesToEveryWorkersNextHandOut) {
  SpreadJob first(manager, 4), second(manager, 4), third(manager, 4);
  kwin32::hooks::clearThreadPriorityCalls();
  manager->runParallel(4, &first, nullptr, 0);
  manager->setLowPriority(1);
  manager->runParallel(4, &second, nullptr, 0);
  manager->setLowPriority(0);
  manager->runParallel(4, &third, nullptr, 0);

  std::vector<kwin32::hooks::PriorityCall> calls = kwin32::hooks::threadPriorityCalls();
  // Three jobs of four parts give twelve calls, so the priority is set at each hand-out even when
  // it has not changed. Calls 4 to 7 belong to the second job and are the low ones.
  ASSERT_EQ(calls.size(), 12u);
  std::set<HANDLE> firstHandles;
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(calls[i].priority, i >= 4 && i < 8 ? THREAD_PRIORITY_BELOW_NORMAL : THREAD_PRIORITY_NORMAL)
        << i;
    // The first job collects the four workers; later calls must name one of them, which shows that
    // existing workers change priority and are not replaced.
    if (i < 4)
      firstHandles.insert(calls[i].thread);
    else
      EXPECT_EQ(firstHandles.count(calls[i].thread), 1u) << i;
  }
  EXPECT_EQ(firstHandles.size(), 4u);
}

TEST_F(WinThreadManagerTest, StackSizeAppliesOnlyToWorkersMadeAfterwards) {
  SpreadJob before(manager, 2), reused(manager, 2), renewed(manager, 2);
  manager->runParallel(2, &before, nullptr, 0);
  const size_t initial = before.parts()[0].stackSize;
  // Picks a size that differs from the initial one, whatever that is, so that old and new workers
  // can be told apart.
  const size_t chosen = initial == 0x180000 ? 0x280000 : 0x180000;
  manager->setStackSize(static_cast<int>(chosen));
  manager->runParallel(2, &reused, nullptr, 0);
  // Ends the workers with the old stack; the next call has to make new ones, and these take the
  // chosen size.
  manager->terminateAll();
  manager->runParallel(2, &renewed, nullptr, 0);
  for (const PartRecord& part : before.parts()) EXPECT_EQ(part.stackSize, initial);
  for (const PartRecord& part : reused.parts()) EXPECT_EQ(part.stackSize, initial);
  for (const PartRecord& part : renewed.parts()) EXPECT_EQ(part.stackSize, chosen);
}

TEST_F(WinThreadManagerTest, TerminateAllOnAnEmptyPoolTracesAndLeavesItUsable) {
  kwin32::hooks::clearDebugOutput();
  manager->terminateAll();
  EXPECT_EQ(kwin32::hooks::debugOutput(),
            "[WinThreadManager] Terminating 0 threads\n[WinThreadManager] All threads terminated\n");
  SpreadJob job(manager, 4);
  EXPECT_EQ(manager->runParallel(0, &job, nullptr, 0), 0);
  EXPECT_EQ(manager->workerCount(), 4);
}

// Counts matches that do not overlap, going on behind each one. The text searched for must not be
// empty, or the search would stay where it is.
size_t occurrences(const std::string& text, const std::string& line) {
  size_t count = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++count;
  return count;
}

TEST_F(WinThreadManagerTest, TerminateAllEndsAndFreesEveryWorkerAndCounter) {
  SpreadJob spread(manager, 3);
  manager->runParallel(3, &spread, nullptr, 0);
  kwin32::hooks::clearDebugOutput();
  manager->terminateAll();
  std::string trace = kwin32::hooks::debugOutput();
  // Searching backwards from position 0 can only match at the very start, so this checks how the
  // trace begins.
  EXPECT_EQ(trace.rfind("[WinThreadManager] Terminating 3 threads\n", 0), 0u);
  EXPECT_EQ(occurrences(trace, "[WinThreadManager] Waiting for KGL thread to finish...\n"), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(occurrences(trace, "[WinThreadManager] Terminating thread " + std::to_string(i) + "\n"), 1u);
  EXPECT_EQ(occurrences(trace, "[WinThreadManager] Thread is terminating\n"), 3u);
  EXPECT_EQ(occurrences(trace, "did not terminate"), 0u);
  const std::string last = "[WinThreadManager] All threads terminated\n";
  EXPECT_EQ(trace.substr(trace.size() - last.size()), last);
  EXPECT_EQ(manager->workerCount(), 0);
  EXPECT_EQ(manager->counterCount(), 0);
}

// Records where and when it ran; returns only when the test opens its gate.
class GatedCallback : public KUtils::ThreadCallback {
 public:
  explicit GatedCallback(KUtils::ThreadManager* manager) : manager_(manager) {}
  void execute(void* argument) override {
    argument_ = argument;
    thread_ = GetCurrentThreadId();
    threadIndex_ = manager_->getThreadIndex();
    // Set after the plain fields: a test that has seen started may read them without a lock.
    started = true;
    eventually([&] { return open.load(); });
    finished = true;
  }

  std::atomic<bool> started{false};
  std::atomic<bool> open{false};
  std::atomic<bool> finished{false};
  void* argument_ = nullptr;
  DWORD thread_ = 0;
  // Starts at -2 because -1 is already the pool's answer for a thread that is not a worker.
  int threadIndex_ = -2;

 private:
  KUtils::ThreadManager* manager_;
};

TEST_F(WinThreadManagerTest, QueueCallbackRunsOnAWorkerAndReturnsAtOnce) {
  GatedCallback callback(manager);
  int argument = 0;
  manager->queueCallback(&callback, &argument);
  ASSERT_TRUE(eventually([&] { return callback.started.load(); }));
  // The gate is still closed, so the callback is running while the test goes on: queueCallback did
  // not wait for it.
  EXPECT_FALSE(callback.finished.load());
  callback.open = true;
  // The callback is a local object and has to be finished before the test leaves.
  ASSERT_TRUE(eventually([&] { return callback.finished.load(); }));
  EXPECT_EQ(callback.argument_, &argument);
  EXPECT_NE(callback.thread_, GetCurrentThreadId());
  EXPECT_GE(callback.threadIndex_, 0);
  EXPECT_EQ(manager->workerCount(), 1);
}

// Does without the fixture, whose own pool would add lines to the trace compared here. Deleting a
// null manager leaves no line.
TEST(WinThreadManager, ConstructionAndDestructionAreTraced) {
  kwin32::hooks::clearDebugOutput();
  KUtils::ThreadManager* manager = newThreadManager();
  EXPECT_EQ(kwin32::hooks::debugOutput(), "[WinThreadManager] Constructor.\n");
  deleteThreadManager(manager);
  deleteThreadManager(nullptr);
  EXPECT_EQ(kwin32::hooks::debugOutput(),
            "[WinThreadManager] Constructor.\n[WinThreadManager] Destructor.\n"
            "[WinThreadManager] Terminating 0 threads\n[WinThreadManager] All threads terminated\n");
}

}  // namespace
