/*
 * Tests how the map stores samples: adding past a block boundary, freeing the map and using it
 * again, and adding from several threads. Samples go in through addSample and come back through
 * storedSamples, where their order and contents are compared with what was put in. The thread
 * count given to setParameters decides whether an add takes the map's lock, which the last two
 * tests rely on. The final test also installs a global Sleep(0) hook, which has to be cleared
 * again before it ends.
 */
#include "samplescope/irradiancemap/defaultirradiancemap.h"

#include "mapfixtures.h"

#include <winhooks.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace maptest;

TEST(SampleStore, SamplesKeepTheirOrderAndBitsAcrossBlocks) {
  DefaultIrradianceMap map;
  // One sample more than a block holds, so the last add has to go to a second block.
  const int count = DefaultIrradianceMap::samplesPerBlock + 1;
  for (int i = 0; i < count; i++) {
    IrradianceSample s = makeSample(Vector(static_cast<float>(i), 0.0f, 0.0f));
    s.level = i;
    // A NaN with payload bits compares unequal even to itself, so only a byte comparison can show
    // that it was stored unchanged.
    const uint32_t quietNan = 0x7fc01234u;
    std::memcpy(&s.distance, &quietNan, sizeof quietNan);
    map.addSample(&s);
  }
  ASSERT_EQ(map.sampleCount(), count);
  const std::vector<IrradianceSample*> stored = storedSamples(map);
  ASSERT_EQ(static_cast<int>(stored.size()), count);
  for (int i = 0; i < count; i++) ASSERT_EQ(stored[i]->level, i);

  IrradianceSample expected = makeSample(Vector(static_cast<float>(count - 1), 0.0f, 0.0f));
  expected.level = count - 1;
  const uint32_t quietNan = 0x7fc01234u;
  std::memcpy(&expected.distance, &quietNan, sizeof quietNan);
  // Compares the raw bytes of the whole struct, so the expected sample is built by the same steps
  // as the stored one.
  EXPECT_EQ(std::memcmp(stored.back(), &expected, sizeof expected), 0);

  // Samples of one block lie side by side.
  EXPECT_EQ(stored[count - 2], stored[0] + (count - 2));
}

TEST(SampleStore, FreeMemEmptiesTheMapAndKeepsItsParameters) {
  DefaultIrradianceMap empty;
  EXPECT_EQ(empty.freeMem(), 0);
  EXPECT_EQ(empty.sampleCount(), 0);
  EXPECT_EQ(empty.sampleIterator().nextPointer(), nullptr);

  std::mt19937 random(7);
  DefaultIrradianceMap map;
  fill(map, randomSamples(50, random), 3, 15, 1);
  // Set after fill, so the check after freeMem fails if the parameters fall back to the values
  // fill gave them.
  map.getParameters()->interpSamples = 33;
  map.buildLookup(DefaultIrradianceMap::buildAll);
  // The lookup must exist before freeMem, or finding it gone afterwards would prove nothing.
  ASSERT_NE(map.tree().root(), nullptr);
  ASSERT_FALSE(map.groupBoxes().empty());

  EXPECT_EQ(map.freeMem(), 0);
  EXPECT_EQ(map.sampleCount(), 0);
  EXPECT_EQ(map.sampleIterator().nextPointer(), nullptr);
  EXPECT_EQ(map.tree().root(), nullptr);
  EXPECT_TRUE(map.groupBoxes().empty());
  EXPECT_EQ(map.getParameters()->interpSamples, 33);

  const IrradianceSample again = makeSample(Vector(1.0f, 2.0f, 3.0f));
  map.addSample(&again);
  EXPECT_EQ(map.sampleCount(), 1);
}

// Render threads add at once through the map's per-thread lock: every sample arrives once, and
// each thread's samples keep their order.
TEST(SampleStore, ThreadsAddSamplesAtOnceUnderTheLock) {
  constexpr int threads = 8;
  constexpr int perThread = 4000;  // more than one block in all
  DefaultIrradianceMap map;
  IrradianceMapParams params;
  params.setDefaults();
  map.setParameters(threads, &params, 1);
  ASSERT_TRUE(map.multiThreaded());

  std::vector<std::thread> adders;
  for (int t = 0; t < threads; t++) {
    adders.emplace_back([&map, t] {
      for (int i = 0; i < perThread; i++) {
        // The sample names its origin: thread 2's sample 5 has group 3, level 5 and position (2,
        // 5, 0).
        const IrradianceSample s = makeSample(Vector(static_cast<float>(t), static_cast<float>(i), 0.0f), Vector(0, 0, 1),
                                              t + 1, i);
        map.addSample(&s);
      }
    });
  }
  for (std::thread& adder : adders) adder.join();

  ASSERT_EQ(map.sampleCount(), threads * perThread);
  // next[t] is the level expected next from thread t. A doubled or reordered sample breaks the
  // match at once; one missing at a thread's end shows in the final counts.
  std::vector<int> next(threads, 0);
  for (const IrradianceSample* s : storedSamples(map)) {
    const int t = s->group - 1;
    ASSERT_GE(t, 0);
    ASSERT_LT(t, threads);
    ASSERT_EQ(s->level, next[t]);
    ASSERT_EQ(s->position.y, static_cast<float>(next[t]));
    next[t]++;
  }
  for (int t = 0; t < threads; t++) EXPECT_EQ(next[t], perThread);

  EXPECT_EQ(map.freeMem(), 0);
  EXPECT_EQ(map.sampleCount(), 0);
}

// Atomic because the adder thread counts while the test thread polls.
std::atomic<int> yields{0};
void countYield() { yields++; }

// With more than one thread an add is a writer of the map's lock: it waits for a search that holds
// another slot. With one thread the lock is left alone.
TEST(SampleStore, AddingWaitsForSearchesOnlyWhenThreaded) {
  IrradianceMapParams params;
  params.setDefaults();
  const IrradianceSample s = makeSample(Vector(1.0f, 0.0f, 0.0f));

  DefaultIrradianceMap threaded;
  threaded.setParameters(4, &params, 1);
  yields = 0;
  kwin32::hooks::onSleepZero = &countYield;
  threaded.lock().readLock(3);
  std::atomic<bool> added{false};
  std::thread adder([&] {
    threaded.addSample(&s);
    added = true;
  });
  while (yields == 0) std::this_thread::yield();
  // A counted yield means the adder has reached the wait for slot 3, so the add cannot have
  // finished yet.
  EXPECT_FALSE(added);
  // Must come before the join, since the adder cannot finish while slot 3 is held.
  threaded.lock().readUnlock(3);
  adder.join();
  kwin32::hooks::onSleepZero = nullptr;
  EXPECT_EQ(threaded.sampleCount(), 1);

  DefaultIrradianceMap single;
  single.setParameters(1, &params, 1);
  EXPECT_FALSE(single.multiThreaded());
  single.lock().writeLock(0);
  // Runs on another thread because the lock's holder could enter it again. If the add did take the
  // lock, the join would never return, so a failure here shows as a hang.
  std::thread([&] { single.addSample(&s); }).join();
  single.lock().writeUnlock(0);
  EXPECT_EQ(single.sampleCount(), 1);
}

}  // namespace
