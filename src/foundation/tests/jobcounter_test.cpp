/*
 * Checks the life cycle of a job counter and the order of a command queue. A counter taken for
 * some parts signals its event after the last finishPart, yet stays taken until release. The queue
 * is filled and drained in rounds, so that later rounds start from a queue that was used and
 * emptied before.
 */
#include "foundation/jobcounter.h"

#include "foundation/commandqueue.h"

#include <gtest/gtest.h>

namespace {

TEST(JobCounter, IsFreeOnlyAfterItsWaiterHasSeenTheEvent) {
  JobCounter counter;
  ASSERT_TRUE(counter.take(2));
  ASSERT_NE(counter.doneEvent, nullptr);
  EXPECT_FALSE(counter.take(1));
  counter.finishPart();
  EXPECT_EQ(WaitForSingleObject(counter.doneEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  counter.finishPart();
  EXPECT_EQ(WaitForSingleObject(counter.doneEvent, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  // All parts are counted, but the waiter has not yet seen the event.
  EXPECT_EQ(counter.count, 0);
  EXPECT_FALSE(counter.take(1));
  counter.release();
  HANDLE event = counter.doneEvent;
  ASSERT_TRUE(counter.take(1));
  // The second take keeps the same handle but resets the event, so a signal left from the previous
  // job cannot end the next wait at once.
  EXPECT_EQ(counter.doneEvent, event);
  EXPECT_EQ(WaitForSingleObject(counter.doneEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(CommandQueue, HandsOutCommandsInOrderAcrossReusedNodes) {
  CommandQueue queue;
  int code = 0;
  EXPECT_FALSE(queue.take(&code));
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 150; ++i) queue.add(4096 + i);
    EXPECT_EQ(queue.size(), 150);
    for (int i = 0; i < 100; ++i) {
      ASSERT_TRUE(queue.take(&code));
      EXPECT_EQ(code, 4096 + i);
    }
    // This add happens with 50 commands still waiting, so 1 must come out after 4245.
    queue.add(1);
    for (int i = 100; i < 150; ++i) {
      ASSERT_TRUE(queue.take(&code));
      EXPECT_EQ(code, 4096 + i);
    }
    ASSERT_TRUE(queue.take(&code));
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(queue.take(&code));
    EXPECT_EQ(queue.size(), 0);
  }
}

}  // namespace
