#include "foundation/parallelranges.h"

#include <atomic>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Every piece runs exactly once, with workers or without, and the call returns only after all of
// them: each writes its own slot, read right after.
TEST(RunPiecesHelped, RunsEveryPieceOnceBeforeReturning) {
  std::unique_ptr<KUtils::ThreadManager, void (*)(KUtils::ThreadManager*)> pool(newThreadManager(), deleteThreadManager);
  for (KUtils::ThreadManager* threads : {static_cast<KUtils::ThreadManager*>(nullptr), pool.get()})
    for (const int count : {0, 1, 2, 500}) {
      std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
      for (int round = 0; round < 20; round++)
        runPiecesHelped(threads, count, 7, [&runs](int i) { runs[static_cast<size_t>(i)].fetch_add(1); });
      for (int i = 0; i < count; i++) EXPECT_EQ(runs[static_cast<size_t>(i)].load(), 20) << count << " pieces, piece " << i;
    }
}

// A piece that throws, on a worker or the caller, ends the call with its exception once every
// other piece has run.
TEST(RunPiecesHelped, RethrowsAPiecesFailureAfterTheOtherPieces) {
  std::unique_ptr<KUtils::ThreadManager, void (*)(KUtils::ThreadManager*)> pool(newThreadManager(), deleteThreadManager);
  for (KUtils::ThreadManager* threads : {static_cast<KUtils::ThreadManager*>(nullptr), pool.get()}) {
    std::vector<std::atomic<int>> runs(200);
    auto body = [&runs](int i) {
      if (i == 37) throw std::bad_alloc();
      runs[static_cast<size_t>(i)].fetch_add(1);
    };
    EXPECT_THROW(runPiecesHelped(threads, 200, 7, body), std::bad_alloc);
    for (int i = 0; i < 200; i++) EXPECT_EQ(runs[static_cast<size_t>(i)].load(), i == 37 ? 0 : 1) << "piece " << i;
  }
}

// Numbered pieces are the contiguous ranges of [0, count) in order, each run once, also when
// there are more pieces than items.
TEST(RunNumberedPieces, PieceNumbersFollowTheRangesThatCoverTheCount) {
  std::unique_ptr<KUtils::ThreadManager, void (*)(KUtils::ThreadManager*)> pool(newThreadManager(), deleteThreadManager);
  for (KUtils::ThreadManager* threads : {static_cast<KUtils::ThreadManager*>(nullptr), pool.get()})
    for (const auto& [count, pieces] : {std::pair{1000, 32}, std::pair{5, 8}, std::pair{7, 1}}) {
      std::vector<std::pair<int, int>> ranges(static_cast<size_t>(pieces), {-1, -1});
      std::vector<std::atomic<int>> runs(static_cast<size_t>(pieces));
      runNumberedPieces(threads, count, pieces, [&](int piece, int begin, int end) {
        ranges[static_cast<size_t>(piece)] = {begin, end};
        runs[static_cast<size_t>(piece)].fetch_add(1);
      });
      int next = 0;
      for (int piece = 0; piece < pieces; piece++) {
        EXPECT_EQ(runs[static_cast<size_t>(piece)].load(), 1) << count << " items, piece " << piece;
        EXPECT_EQ(ranges[static_cast<size_t>(piece)].first, next) << count << " items, piece " << piece;
        EXPECT_GE(ranges[static_cast<size_t>(piece)].second, next) << count << " items, piece " << piece;
        next = ranges[static_cast<size_t>(piece)].second;
      }
      EXPECT_EQ(next, count);
    }
}

// A pool whose first hand-out starts its worker only when asked and whose later ones fail, as a
// hand-out that cannot allocate its worker does.
class FailingThreadManager final : public KUtils::ThreadManager {
public:
  void terminateAll() override {}
  int runParallel(int, KUtils::ThreadJob*, KUtils::ProgressCallback*, int) override { return 0; }
  void setLowPriority(int) override {}
  void queueCallback(KUtils::ThreadCallback* callback, void* argument) override {
    if (held) throw std::bad_alloc();
    held = callback;
    heldArgument = argument;
  }
  void setStackSize(int) override {}
  int getThreadIndex() override { return -1; }
  void startHeld() {
    std::thread([this] { held->execute(heldArgument); }).join();
  }

  KUtils::ThreadCallback* held = nullptr;
  void* heldArgument = nullptr;
};

// A failed hand-out leaves the call only once every piece has run: the helper handed out before
// it, starting later, finds nothing left to run with the caller's body.
TEST(RunPiecesHelped, FailedHandOutEndsEveryPieceBeforeLeaving) {
  FailingThreadManager threads;
  std::vector<int> runs(50);
  auto body = [&runs](int i) { runs[static_cast<size_t>(i)]++; };
  EXPECT_THROW(runPiecesHelped(&threads, 50, 3, body), std::bad_alloc);
  for (int i = 0; i < 50; i++) EXPECT_EQ(runs[static_cast<size_t>(i)], 1) << "piece " << i;
  ASSERT_NE(threads.held, nullptr);
  threads.startHeld();
  for (int i = 0; i < 50; i++) EXPECT_EQ(runs[static_cast<size_t>(i)], 1) << "piece " << i;
}

}  // namespace
