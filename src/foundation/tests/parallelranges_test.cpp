#include "foundation/parallelranges.h"

#include <atomic>
#include <memory>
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

}  // namespace
