/*
 * Exercises the pools of ray contexts and list nodes that one thread's data keeps. A context is
 * taken with newContext, collects nodes through pushNode and goes back with releaseContext, which
 * also takes back its remaining nodes. The tests pin the reuse order of both pools, the handling
 * of a second release, the pair of odd counters and the growth of the node store. The last test
 * runs a whole ray path to show that a warmed-up thread no longer touches the heap.
 */
#include "driver/genthreaddata.h"

#include "driver/kelo.h"
#include "sanitizers.h"
#include "winhooks.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <string>
#include <vector>

#if defined(KELO_ADDRESS_SANITIZER) || defined(KELO_THREAD_SANITIZER)
// The sanitizers keep their own heap, which mallinfo2 does not see; their runtime counts it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// Bytes the heap has handed out and not taken back.
size_t allocatedBytes() {
#if defined(KELO_ADDRESS_SANITIZER) || defined(KELO_THREAD_SANITIZER)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

const std::string multipleRelease = "[GenThreadData] Multiple release of a Kelo context.\n";

class GenThreadDataTest : public ::testing::Test {
protected:
  // Members are constructed before SetUp runs, so this also drops what the Kelo constructor
  // prints.
  void SetUp() override { kwin32::hooks::clearDebugOutput(); }

  Kelo driver;
  // Declared after the driver it points to, so it is also destroyed before it.
  GenThreadData threads{2, &driver};
};

TEST_F(GenThreadDataTest, NewContextIsBoundToThisThreadAndTheDriver) {
  RayContext* context = threads.newContext();
  EXPECT_EQ(threads.getThreadIndex(), 2);
  EXPECT_EQ(context->threadData, &threads);
  EXPECT_EQ(context->core, static_cast<KUtils::KeloCore*>(&driver));
  EXPECT_EQ(context->globContext, static_cast<RenderGlobalContext*>(&driver));
  // Releasing through the context must reach the pool it came from; the next line proves it by
  // getting the same pointer back.
  context->releaseContext();
  EXPECT_EQ(threads.newContext(), context);
  threads.releaseContext(context);
}

TEST_F(GenThreadDataTest, ContextsInUseAreDistinctAndComeBackLastInFirstOut) {
  RayContext* a = threads.newContext();
  RayContext* b = threads.newContext();
  EXPECT_NE(a, b);
  threads.releaseContext(a);
  threads.releaseContext(b);
  EXPECT_EQ(threads.newContext(), b);
  EXPECT_EQ(threads.newContext(), a);
  threads.releaseContext(a);
  threads.releaseContext(b);
}

// A context released twice must not be pooled twice, or two rays would share it. The second
// release is noticed for every pooled context, the pool's last one included.
TEST_F(GenThreadDataTest, SecondReleaseIsReportedAndIgnored) {
  // With 0 the context under test is the only one the pass releases; with 1 another one already
  // lies beneath it in the pool.
  for (int pooledBefore : {0, 1}) {
    SCOPED_TRACE(pooledBefore);
    RayContext* other = pooledBefore ? threads.newContext() : nullptr;
    RayContext* twice = threads.newContext();
    if (other) threads.releaseContext(other);
    kwin32::hooks::clearDebugOutput();
    threads.releaseContext(twice);
    threads.releaseContext(twice);
    // Equality with a single copy of the message shows that the first release was silent and the
    // second reported once.
    EXPECT_EQ(kwin32::hooks::debugOutput(), multipleRelease);
    RayContext* first = threads.newContext();
    RayContext* second = threads.newContext();
    EXPECT_EQ(first, twice);
    // Had the second release pooled the context again, this call would hand out the same pointer
    // as the one before.
    EXPECT_NE(second, twice);
    threads.releaseContext(first);
    threads.releaseContext(second);
  }
}

TEST_F(GenThreadDataTest, OddCountersStartAtOneAndStepIndependently) {
  EXPECT_EQ(threads.getOddCounter1(), 1);
  EXPECT_EQ(threads.getOddCounter2(), 1);
  threads.stepCounter1();
  EXPECT_EQ(threads.getOddCounter1(), 3);
  EXPECT_EQ(threads.getOddCounter2(), 1);
  // Each step adds 2, so the value stays odd: two steps take the second counter from 1 through 3
  // to 5.
  threads.stepCounter2();
  threads.stepCounter2();
  EXPECT_EQ(threads.getOddCounter2(), 5);
}

TEST_F(GenThreadDataTest, PushedNodesHeadTheContextListAndKeepTheCallerWords) {
  RayContext* context = threads.newContext();
  KUtils::KeloNode* first = threads.pushNode(context, 7);
  first->words[0] = 42;
  KUtils::KeloNode* second = threads.pushNode(context, 8);
  EXPECT_EQ(context->nodes, second);
  EXPECT_EQ(second->next, first);
  EXPECT_EQ(first->value, 7);
  EXPECT_EQ(first->words[0], 42u);
  EXPECT_EQ(threads.getNodesInUse(), 2);
  // No popNodes comes first: the release itself returns both nodes, so the count falls from 2 to
  // 0.
  threads.releaseContext(context);
  EXPECT_EQ(threads.getNodesInUse(), 0);
}

TEST_F(GenThreadDataTest, PoppingOnlyOnesStopsAtTheFirstOtherValue) {
  RayContext* context = threads.newContext();
  for (int value : {1, 2, 1, 1}) threads.pushNode(context, value);  // head first: 1, 1, 2, 1
  // The two leading ones go and the 2 stops the walk, so the 1 behind it survives as well and two
  // nodes stay in use.
  threads.popNodes(context, true);
  EXPECT_EQ(threads.getNodesInUse(), 2);
  ASSERT_NE(context->nodes, nullptr);
  EXPECT_EQ(context->nodes->value, 2);
  threads.popNodes(context, false);
  EXPECT_EQ(context->nodes, nullptr);
  EXPECT_EQ(threads.getNodesInUse(), 0);
  threads.releaseContext(context);
}

TEST_F(GenThreadDataTest, FreedNodesAreReusedBeforeNewOnes) {
  RayContext* context = threads.newContext();
  KUtils::KeloNode* node = threads.pushNode(context, 1);
  threads.popNodes(context, false);
  EXPECT_EQ(threads.pushNode(context, 3), node);
  threads.releaseContext(context);
}

TEST_F(GenThreadDataTest, ThousandAndFirstNodeComesFromASecondBlock) {
  RayContext* context = threads.newContext();
  std::vector<const KUtils::KeloNode*> nodes;
  for (int i = 0; i < 1000; i++) nodes.push_back(threads.pushNode(context, 0));
  // The first block is one array of 1000 nodes.
  EXPECT_EQ(nodes.back() - nodes.front(), 999);
  const KUtils::KeloNode* next = threads.pushNode(context, 0);
  // An address outside the first array's range shows that the node belongs to another block.
  EXPECT_TRUE(next < nodes.front() || next > nodes.back());
  EXPECT_EQ(threads.getNodesInUse(), 1001);
  threads.releaseContext(context);
}

// What one ray of a deep path asks of its thread: nested contexts with node lists.
void tracePath(GenThreadData& threads) {
  RayContext* camera = threads.newContext();
  RayContext* reflection = threads.newContext();
  RayContext* shadow = threads.newContext();
  // The values alternate 0, 1, so the head is the 1 pushed last. The pop below removes just that
  // node before it meets a 0; the other 39 go back with the context.
  for (int i = 0; i < 40; i++) threads.pushNode(reflection, i % 2);
  threads.pushNode(shadow, 1);
  threads.popNodes(reflection, true);
  threads.releaseContext(shadow);
  threads.releaseContext(reflection);
  threads.releaseContext(camera);
}

TEST_F(GenThreadDataTest, NothingIsAllocatedAfterWarmUp) {
  // The first path fills the pools with three contexts and 41 nodes, the most that any later path
  // holds at once.
  tracePath(threads);
  size_t before = allocatedBytes();
  for (int ray = 0; ray < 200; ray++) tracePath(threads);
  EXPECT_EQ(allocatedBytes(), before);
  EXPECT_EQ(threads.getNodesInUse(), 0);
}

}  // namespace
