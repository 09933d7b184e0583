#include "foundation/sequence.h"
#include "foundation/hugepagearray.h"
#include "foundation/sequenceruns.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Record {
  int thread;
  int index;
};

// Element arrays that fail on demand, to reach the Sequence's allocation failure.
struct FailingArray {
  static inline bool fail = false;
  static void* allocate(size_t bytes) { return fail ? nullptr : SequenceNewArray::allocate(bytes); }
  static void release(void* array) { SequenceNewArray::release(array); }
};

template <class T, class A>
std::vector<T*> iterate(Sequence<T, A>& sequence) {
  std::vector<T*> seen;
  sequence.startIteration();
  while (T* element = sequence.nextPointer()) seen.push_back(element);
  return seen;
}

// A run of the sequence and its length.
using TakenRun = std::pair<Record*, int>;

// The runs that threads workers take, perThread each, by thread: take(t, i, length) gives run i of
// worker t and sets its length. Each worker writes its own records into its runs.
template <class Take>
std::vector<std::vector<TakenRun>> takeRunsOnThreads(int threads, int perThread, Take take) {
  std::vector<std::vector<TakenRun>> runs(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; t++) {
    workers.emplace_back([&runs, &take, t, perThread] {
      for (int i = 0; i < perThread; i++) {
        int length = 0;
        Record* run = take(t, i, length);
        for (int k = 0; k < length; k++) run[k] = Record{t, i};
        runs[t].push_back({run, length});
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  return runs;
}

}  // namespace

TEST(Sequence, BlockSizePlusOneMakesTwoBlocksWithStableAddresses) {
  Sequence<int> sequence(4);
  std::vector<int*> added;
  for (int i = 0; i < 5; i++) {
    added.push_back(sequence.newElement());
    *added.back() = i;
  }
  ASSERT_NE(sequence.first, nullptr);
  EXPECT_EQ(sequence.first->used, 4);
  ASSERT_NE(sequence.first->next, nullptr);
  EXPECT_EQ(sequence.first->next, sequence.last);
  EXPECT_EQ(sequence.last->prev, sequence.first);
  EXPECT_EQ(sequence.last->used, 1);
  EXPECT_EQ(sequence.last->next, nullptr);
  EXPECT_EQ(sequence.count, 5);
  EXPECT_EQ(added[0], &sequence.first->elements[0]);
  EXPECT_EQ(added[4], &sequence.last->elements[0]);
  for (int i = 0; i < 5; i++) EXPECT_EQ(*added[i], i);
}

// Room written in a row lands where as many newElement calls would put the elements: the rest of
// the current block, then a new one.
TEST(Sequence, FreeRoomTakesPlacesAsNewElementWould) {
  Sequence<int> sequence(4);
  for (int i = 0; i < 3; i++) *sequence.newElement() = i;
  int room = 0;
  int* place = sequence.freeRoom(room);
  EXPECT_EQ(room, 1);
  EXPECT_EQ(place, &sequence.first->elements[3]);
  EXPECT_EQ(sequence.count, 3);
  *place = 3;
  sequence.takeRoom(1);
  place = sequence.freeRoom(room);
  EXPECT_EQ(room, 4);
  ASSERT_NE(sequence.first->next, nullptr);
  EXPECT_EQ(place, &sequence.first->next->elements[0]);
  place[0] = 4;
  place[1] = 5;
  sequence.takeRoom(2);
  *sequence.newElement() = 6;
  EXPECT_EQ(sequence.count, 7);
  std::vector<int> seen;
  for (int* element : iterate(sequence)) seen.push_back(*element);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
}

TEST(Sequence, IteratesInStoreOrder) {
  Sequence<int> sequence(4);
  EXPECT_TRUE(iterate(sequence).empty());

  std::vector<int*> added;
  for (int i = 0; i < 5; i++) added.push_back(sequence.newElement());
  EXPECT_EQ(iterate(sequence), added);
  EXPECT_EQ(sequence.nextPointer(), nullptr);

  // An ended iteration resumes with elements appended later.
  added.push_back(sequence.newElement());
  EXPECT_EQ(sequence.nextPointer(), added.back());

  // An external iterator walks independently of the built-in one.
  SequenceIterator<int> cursor;
  cursor.start(sequence.first);
  EXPECT_EQ(cursor.nextPointer(), added[0]);
  sequence.startIteration();
  EXPECT_EQ(cursor.nextPointer(), added[1]);
}

TEST(Sequence, IterationSkipsEmptyBlocks) {
  Sequence<int> sequence(2);
  std::vector<int*> added;
  for (int i = 0; i < 5; i++) added.push_back(sequence.newElement());
  // Blocks of 2, 2 and 1; empty the first two as an owner that takes its records back would.
  sequence.first->used = 0;
  sequence.first->next->used = 0;
  EXPECT_EQ(iterate(sequence), std::vector<int*>{added[4]});
}

TEST(Sequence, ClearReusesTheBlocksAndFreeMemReleasesThem) {
  Sequence<int> sequence(3);
  std::vector<int*> added;
  for (int i = 0; i < 7; i++) added.push_back(sequence.newElement());
  _SequenceBlock<int>* third = sequence.last;

  sequence.clear();
  EXPECT_EQ(sequence.count, 0);
  EXPECT_TRUE(iterate(sequence).empty());
  std::vector<int*> reused;
  for (int i = 0; i < 7; i++) reused.push_back(sequence.newElement());
  EXPECT_EQ(reused, added);
  EXPECT_EQ(sequence.last, third);
  EXPECT_EQ(third->next, nullptr);

  sequence.freeMem();
  EXPECT_EQ(sequence.first, nullptr);
  EXPECT_EQ(sequence.last, nullptr);
  EXPECT_EQ(sequence.count, 0);
  EXPECT_EQ(sequence.blockSize, 3);
  EXPECT_TRUE(iterate(sequence).empty());
  *sequence.newElement() = 1;
  EXPECT_EQ(sequence.count, 1);
}

TEST(Sequence, FailedBlockAllocationThrowsAndLeavesTheSequenceUnchanged) {
  Sequence<int, FailingArray> sequence(2);
  int* a = sequence.newElement();
  int* b = sequence.newElement();
  _SequenceBlock<int>* block = sequence.first;

  FailingArray::fail = true;
  const char* thrown = nullptr;
  try {
    sequence.newElementLocked();
  } catch (const char* text) {
    thrown = text;
  }
  FailingArray::fail = false;
  ASSERT_NE(thrown, nullptr);
  EXPECT_STREQ(thrown, "[_SequenceBlock] Could not allocate memory");
  EXPECT_EQ(sequence.first, block);
  EXPECT_EQ(sequence.last, block);
  EXPECT_EQ(block->next, nullptr);
  EXPECT_EQ(sequence.count, 2);
  EXPECT_EQ(iterate(sequence), (std::vector<int*>{a, b}));

  // The lock was left on the way out, and the Sequence grows again once memory is back.
  EXPECT_NE(sequence.newElementLocked(), nullptr);
  EXPECT_EQ(sequence.count, 3);
}

TEST(Sequence, BlocksPastTheFirstMebibyteAreCutInOrderFromSlabs) {
  // 512 KiB blocks: the first two come from operator new, the next from the Sequence's slabs.
  constexpr int blockSize = 1 << 16;
  constexpr int blocks = 20;
  Sequence<Record> sequence(blockSize);
  for (int i = 0; i < blocks * blockSize + 1; i++) *sequence.newElement() = Record{i, -i};
  std::vector<_SequenceBlock<Record>*> made;
  for (_SequenceBlock<Record>* block = sequence.first; block; block = block->next) made.push_back(block);
  ASSERT_EQ(made.size(), size_t(blocks + 1));
  for (size_t i = 0; i < made.size(); i++) {
    SCOPED_TRACE(i);
    // The capacities, which the memory figures count, are the block size as before.
    EXPECT_EQ(made[i]->capacity, blockSize);
    EXPECT_EQ(made[i]->cut, i >= 2);
    if (made[i]->cut) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(made[i]->elements) % 64, 0u);
    }
  }
  // An 8 MiB slab holds 16 blocks; the next slab starts elsewhere.
  for (size_t i = 3; i < 18; i++) EXPECT_EQ(made[i]->elements, made[i - 1]->elements + blockSize);
  int expected = 0;
  sequence.startIteration();
  while (Record* record = sequence.nextPointer()) {
    ASSERT_EQ(record->thread, expected);
    ASSERT_EQ(record->index, -expected);
    expected++;
  }
  EXPECT_EQ(expected, blocks * blockSize + 1);

  // A run longer than a slab gets a slab of its own.
  Record* run = sequence.newRun(3 * blockSize * 16);
  run[3 * blockSize * 16 - 1] = Record{1, 2};
  EXPECT_TRUE(sequence.last->cut);
  EXPECT_EQ(sequence.last->elements, run);

  // Freed, the Sequence starts again from operator new, unless its owner expects it to grow large.
  sequence.freeMem();
  *sequence.newElement() = Record{7, 7};
  EXPECT_FALSE(sequence.first->cut);
  EXPECT_EQ(sequence.count, 1);
  sequence.freeMem();
  sequence.expectLarge();
  *sequence.newElement() = Record{8, 8};
  EXPECT_TRUE(sequence.first->cut);
  EXPECT_EQ(sequence.first->capacity, blockSize);

  // Freed with its slabs spent, the Sequence is empty and the slabs' storage lives on in the
  // holder until new storage takes it or the holder goes.
  const size_t inUse = hugePageStorageInUse();
  {
    SpentHugePageStorage spent;
    sequence.freeMem(spent);
    EXPECT_EQ(sequence.first, nullptr);
    EXPECT_EQ(sequence.count, 0);
    EXPECT_EQ(hugePageStorageInUse(), inUse);
  }
  EXPECT_LT(hugePageStorageInUse(), inUse);
}

TEST(Sequence, EightThreadsAppendUnderItsLock) {
  constexpr int threads = 8, perThread = 5000;
  Sequence<Record> sequence(100);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; t++) {
    workers.emplace_back([&sequence, t] {
      for (int i = 0; i < perThread; i++) *sequence.newElementLocked() = Record{t, i};
    });
  }
  for (std::thread& worker : workers) worker.join();

  EXPECT_EQ(sequence.count, threads * perThread);
  std::set<std::pair<int, int>> seen;
  for (Record* r : iterate(sequence)) EXPECT_TRUE(seen.insert({r->thread, r->index}).second);
  EXPECT_EQ(seen.size(), static_cast<size_t>(threads * perThread));
}

TEST(Sequence, EightThreadsTakeSharedRunsThatNeverOverlap) {
  constexpr int threads = 8, perThread = 4000, blockSize = 64;
  Sequence<Record> sequence(blockSize);
  const std::vector<std::vector<TakenRun>> runs =
      takeRunsOnThreads(threads, perThread, [&sequence](int t, int i, int& length) {
        // Mostly short runs, now and then one longer than a block.
        length = i % 97 == 0 ? blockSize + 1 + t : 1 + (i + t) % 5;
        return sequence.newRunShared(length);
      });

  std::map<Record*, Record*> taken;  // each block's used elements: first to end
  for (_SequenceBlock<Record>* block = sequence.first; block; block = block->next)
    taken[block->elements] = block->elements + block->used;
  long long expected = 0;
  for (int t = 0; t < threads; t++)
    for (auto [run, length] : runs[t]) {
      expected += length;
      // Each run is whole in one block and still holds what its thread wrote.
      auto block = taken.upper_bound(run);
      ASSERT_NE(block, taken.begin());
      EXPECT_LE(run + length, std::prev(block)->second);
      for (int k = 0; k < length; k++) EXPECT_EQ(run[k].thread, t);
    }
  EXPECT_EQ(sequence.count, expected);
  long long used = 0;
  for (_SequenceBlock<Record>* block = sequence.first; block; block = block->next) {
    EXPECT_LE(block->used, block->capacity);
    // A block larger than the block size was made for one long run, which fills it.
    if (block->capacity > blockSize) {
      EXPECT_EQ(block->used, block->capacity);
    }
    used += block->used;
  }
  EXPECT_EQ(used, expected);
}

// Runs taken ahead by eight threads never overlap and fill every block to its capacity, as runs of
// one would; truncating to the elements used then keeps the blocks that they fill in order.
TEST(Sequence, RunsTakenAheadFillTheBlocksAndTruncatingFreesTheRest) {
  constexpr int threads = 8, perThread = 3000, blockSize = 50;
  Sequence<Record> sequence(blockSize);
  // Longer than a block now and then: such a run is cut to the block size.
  auto wanted = [](int t, int i) { return i % 89 == 0 ? blockSize + 7 : 1 + (i + t) % 13; };
  const std::vector<std::vector<TakenRun>> runs =
      takeRunsOnThreads(threads, perThread, [&sequence, &wanted](int t, int i, int& length) {
        return sequence.newRunSharedUpTo(wanted(t, i), length);
      });
  for (int t = 0; t < threads; t++)
    for (int i = 0; i < perThread; i++) {
      ASSERT_GE(runs[t][i].second, 1);
      ASSERT_LE(runs[t][i].second, std::min(wanted(t, i), static_cast<int>(blockSize)));
    }

  long long taken = 0;
  for (int t = 0; t < threads; t++)
    for (auto [run, length] : runs[t]) {
      taken += length;
      for (int k = 0; k < length; k++) EXPECT_EQ(run[k].thread, t);
    }
  EXPECT_EQ(sequence.count, taken);
  int blocks = 0;
  for (_SequenceBlock<Record>* block = sequence.first; block; block = block->next, blocks++) {
    EXPECT_EQ(block->capacity, blockSize);
    if (block->next) {
      EXPECT_EQ(block->used, blockSize);
    }
  }
  EXPECT_EQ(blocks, (taken + blockSize - 1) / blockSize);

  for (int kept : {static_cast<int>(taken) - 1, 2 * blockSize + 1, 2 * blockSize, 1, 0}) {
    SCOPED_TRACE("kept " + std::to_string(kept));
    sequence.truncateBlocks(kept);
    EXPECT_EQ(sequence.count, kept);
    int left = 0;
    long long used = 0;
    for (_SequenceBlock<Record>* block = sequence.first; block; block = block->next, left++) used += block->used;
    EXPECT_EQ(left, (kept + blockSize - 1) / blockSize);
    EXPECT_EQ(used, kept);
  }
  EXPECT_EQ(sequence.first, nullptr);
  // The emptied Sequence takes elements again.
  int length = 0;
  sequence.newRunSharedUpTo(3, length);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(sequence.count, 3);
}

// A run of at least least elements: from the current block while it has room for least, else
// from a new one, whose capacity bounds the run.
TEST(Sequence, RunsTakenAheadHoldAtLeastTheLeastAskedFor) {
  struct Case {
    int before, most, least, length, block;  // block: 0 the first, 1 a new one
  };
  for (const Case& c : {Case{8, 6, 4, 6, 1}, Case{8, 6, 2, 2, 0}, Case{0, 6, 4, 6, 0}, Case{8, 30, 12, 12, 1},
                        Case{8, 30, 4, 10, 1}}) {
    SCOPED_TRACE(std::to_string(c.before) + " " + std::to_string(c.most) + " " + std::to_string(c.least));
    Sequence<int> sequence(10);
    if (c.before > 0) sequence.newRun(c.before);
    int length = 0;
    int* run = sequence.newRunSharedUpTo(c.most, length, c.least);
    EXPECT_EQ(length, c.length);
    _SequenceBlock<int>* block = c.block == 0 ? sequence.first : sequence.first->next;
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(run, block->elements + (c.block == 0 ? c.before : 0));
    EXPECT_EQ(sequence.count, c.before + length);
  }
}

TEST(Sequence, RunsAreConsecutiveAndSkipBlocksWithoutRoom) {
  Sequence<int> sequence(4);
  int* one = sequence.newRun(3);
  EXPECT_EQ(one, &sequence.first->elements[0]);
  // One element left in the first block: a run of 2 goes to a new block of 4.
  int* two = sequence.newRun(2);
  EXPECT_EQ(two, &sequence.first->next->elements[0]);
  // A run longer than the block size gets a block of its own length.
  int* long_ = sequence.newRun(6);
  ASSERT_NE(sequence.last, nullptr);
  EXPECT_EQ(sequence.last->capacity, 6);
  EXPECT_EQ(long_, &sequence.last->elements[0]);
  EXPECT_EQ(sequence.count, 11);
  // Blocks behind the current one are not filled again: the next element opens a new block.
  int* next = sequence.newElement();
  EXPECT_EQ(sequence.last->capacity, 4);
  EXPECT_EQ(next, &sequence.last->elements[0]);
}

TEST(Sequence, PopTakesTheLastElementsBackAcrossBlocks) {
  Sequence<int> sequence(2);
  std::vector<int*> added;
  for (int i = 0; i < 3; i++) {
    added.push_back(sequence.newElement());
    *added.back() = i;
  }
  EXPECT_EQ(sequence.pop(), added[2]);
  EXPECT_EQ(sequence.pop(), added[1]);
  EXPECT_EQ(sequence.count, 1);
  // The emptied block is kept and filled again.
  EXPECT_EQ(sequence.newElement(), added[1]);
  EXPECT_EQ(sequence.newElement(), added[2]);
  EXPECT_EQ(iterate(sequence).size(), 3u);
}

// Runs popped together give the elements that as many pops give, in the same order, and leave
// the Sequence where the pops leave it: the next appends land in the same places.
TEST(Sequence, PoppedRunsGiveWhatPopsGive) {
  for (int n : {0, 1, 3, 4, 7, 10}) {
    Sequence<int> popped(4);
    Sequence<int> runs(4);
    for (Sequence<int>* sequence : {&popped, &runs})
      for (int i = 0; i < 10; i++) *sequence->newElement() = i;
    std::vector<int> expected;
    for (int i = 0; i < n; i++) expected.push_back(*popped.pop());
    std::vector<int> given;
    runs.popRuns(n, [&given](const int* run, int length) {
      for (int k = length - 1; k >= 0; k--) given.push_back(run[k]);
    });
    EXPECT_EQ(given, expected) << n;
    EXPECT_EQ(runs.count, popped.count) << n;
    // Where an element lies: its block's place in the list and its index there.
    auto place = [](Sequence<int>& sequence, const int* element) {
      int block = 0;
      for (_SequenceBlock<int>* b = sequence.first; b; b = b->next, block++)
        if (element >= b->elements && element < b->elements + b->capacity)
          return std::pair{block, static_cast<int>(element - b->elements)};
      return std::pair{-1, -1};
    };
    for (int i = 0; i < 5; i++) {
      const int* a = popped.newElement();
      const int* b = runs.newElement();
      EXPECT_EQ(place(runs, b), place(popped, a)) << n << " " << i;
    }
  }
}

TEST(Sequence, TruncateKeepsTheFirstElementsAndAppendsReuseTheRest) {
  Sequence<int> sequence(3);
  // A run that skips the rest of the first block leaves a gap that truncating must step over.
  std::vector<int*> added{sequence.newElement()};
  int* run = sequence.newRun(3);
  for (int i = 0; i < 3; i++) added.push_back(run + i);
  for (int i = 0; i < 4; i++) added.push_back(sequence.newElement());
  for (size_t i = 0; i < added.size(); i++) *added[i] = static_cast<int>(i);

  sequence.truncate(5);
  EXPECT_EQ(sequence.count, 5);
  EXPECT_EQ(iterate(sequence), std::vector<int*>(added.begin(), added.begin() + 5));
  for (size_t i = 5; i < added.size(); i++) EXPECT_EQ(sequence.newElement(), added[i]);
  EXPECT_EQ(sequence.pop(), added.back());

  sequence.truncate(100);
  EXPECT_EQ(sequence.count, 7);
  sequence.truncate(0);
  EXPECT_EQ(sequence.count, 0);
  EXPECT_TRUE(iterate(sequence).empty());
  EXPECT_EQ(sequence.newElement(), added[0]);
}

// Elements appended together land where as many single appends would, block by block, also after
// a clear and behind a partly filled block.
TEST(Sequence, AppendedElementsLandWhereSingleAppendsWould) {
  for (int start : {0, 1, 3, 4}) {
    for (int n : {0, 1, 3, 4, 9}) {
      Sequence<int> single(4);
      Sequence<int> together(4);
      for (Sequence<int>* sequence : {&single, &together}) {
        for (int i = 0; i < 6; i++) sequence->newElement();
        sequence->clear();
        for (int i = 0; i < start; i++) *sequence->newElement() = -1;
      }
      std::vector<int*> expected;
      for (int i = 0; i < n; i++) expected.push_back(single.newElement());
      std::vector<int*> visited;
      together.appendElements(n, [&visited](int* run, int length) {
        for (int i = 0; i < length; i++) visited.push_back(run + i);
      });
      ASSERT_EQ(visited.size(), expected.size()) << start << " " << n;
      EXPECT_EQ(together.count, single.count);
      // The same layout: the same index in the same block of the same capacity and use.
      _SequenceBlock<int>* a = single.first;
      _SequenceBlock<int>* b = together.first;
      for (; a && b; a = a->next, b = b->next) {
        EXPECT_EQ(a->used, b->used);
        EXPECT_EQ(a->capacity, b->capacity);
        EXPECT_EQ(a == single.last, b == together.last);
        for (size_t i = 0; i < expected.size(); i++) {
          if (expected[i] >= a->elements && expected[i] < a->elements + a->capacity) {
            EXPECT_EQ(visited[i], b->elements + (expected[i] - a->elements));
          }
        }
      }
      EXPECT_EQ(a, nullptr);
      EXPECT_EQ(b, nullptr);
    }
  }
}

TEST(Sequence, AppendingElementsThatFindNoMemoryAddsNone) {
  Sequence<int, FailingArray> sequence(2);
  int* a = sequence.newElement();
  FailingArray::fail = true;
  const char* thrown = nullptr;
  int visits = 0;
  try {
    sequence.appendElements(3, [&visits](int*, int) { visits++; });
  } catch (const char* text) {
    thrown = text;
  }
  FailingArray::fail = false;
  EXPECT_STREQ(thrown, "[_SequenceBlock] Could not allocate memory");
  EXPECT_EQ(visits, 0);
  EXPECT_EQ(sequence.count, 1);
  EXPECT_EQ(sequence.last, sequence.first);
  // The next append fills the first block's last element, as it would have without the failure.
  EXPECT_EQ(sequence.newElement(), a + 1);
}

// A move down gives what copying the elements one by one from the first gives, also where the
// stretches overlap and cross runs of different lengths.
TEST(SequenceRuns, MoveDownCopiesAsOneByOneFromTheFirst) {
  struct Case {
    long long from, to, n;
  };
  for (const Case& c : {Case{0, 0, 10}, Case{1, 0, 9}, Case{5, 2, 6}, Case{7, 1, 4}, Case{11, 3, 6}, Case{9, 9, 0},
                        Case{16, 0, 1}}) {
    Sequence<int> moved(5);
    Sequence<int> copied(5);
    SequenceRuns<int> movedRuns;
    SequenceRuns<int> copiedRuns;
    for (auto [sequence, runs] : {std::pair{&moved, &movedRuns}, std::pair{&copied, &copiedRuns}}) {
      *sequence->newElement() = 0;
      sequence->appendElements(17, [runs](int* run, int length) { runs->add(run, length); });
    }
    for (SequenceRuns<int>* runs : {&movedRuns, &copiedRuns}) {
      SequenceRuns<int>::Cursor cursor(*runs, 0);
      for (int i = 0; i < 17; i++) *cursor.next() = 100 + i;
    }
    movedRuns.moveDown(c.from, c.to, c.n);
    SequenceRuns<int>::Cursor from(copiedRuns, c.from);
    SequenceRuns<int>::Cursor to(copiedRuns, c.to);
    for (long long i = 0; i < c.n; i++) *to.next() = *from.next();
    SequenceRuns<int>::Cursor a(movedRuns, 0);
    SequenceRuns<int>::Cursor b(copiedRuns, 0);
    for (int i = 0; i < 17; i++) EXPECT_EQ(*a.next(), *b.next()) << c.from << " " << c.to << " " << c.n << " at " << i;
  }
}
