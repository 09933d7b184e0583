/*
 * Checks the growth and storage of a resizable array: capacity moves in whole steps, lowering the
 * count keeps the memory, and freeMem leaves an empty table that can be filled again.
 */
#include "sobrane/table.h"

#include <cstddef>
#include <new>

#include <gtest/gtest.h>

using KUtils::Table;

TEST(Table, GrowsToTheNextMultipleOfTheStep) {
  Table<int, 100> table;
  EXPECT_EQ(table.step, 100);
  struct Case {
    int appended;
    int capacity;
  } cases[] = {{1, 100}, {100, 100}, {101, 200}, {200, 200}, {201, 300}};
  // Carries over between the cases, so one table grows through all of them and each element equals
  // its index.
  int appended = 0;
  for (const Case& c : cases) {
    while (appended < c.appended) table.append(appended++);
    SCOPED_TRACE(c.appended);
    EXPECT_EQ(table.count, c.appended);
    EXPECT_EQ(table.capacity, c.capacity);
  }
  for (int i = 0; i < table.count; i++) ASSERT_EQ(table[i], i);
}

TEST(Table, AppendsItsOwnElementAcrossGrowth) {
  Table<long, 2> table;
  table.append(7);
  table.append(8);
  // The table is full here, 2 of 2, so this append has to grow while its argument comes from the
  // old array; the 7 must survive the move.
  table.append(table[0]);
  EXPECT_EQ(table.capacity, 4);
  EXPECT_EQ(table[2], 7);
}

TEST(Table, SetCountAndFreeMem) {
  Table<int, 100> table;
  table.setCount(150);
  EXPECT_EQ(table.count, 150);
  EXPECT_EQ(table.capacity, 200);
  table.setCount(10);
  EXPECT_EQ(table.capacity, 200);

  table.freeMem();
  EXPECT_EQ(table.count, 0);
  EXPECT_EQ(table.capacity, 0);
  EXPECT_EQ(table.step, 100);
  EXPECT_EQ(table.elements, nullptr);
  table.append(5);
  EXPECT_EQ(table.capacity, 100);
  EXPECT_EQ(table[0], 5);
}

namespace {

// Counts the arrays made through operator new[], where the program's allocator serves them.
struct Counted {
  static int liveArrays;
  int value = 0;
  static void* operator new[](std::size_t size) {
    liveArrays++;
    return ::operator new[](size);
  }
  static void operator delete[](void* p) {
    liveArrays--;
    ::operator delete[](p);
  }
};
int Counted::liveArrays = 0;

}  // namespace

TEST(Table, AllocatesThroughOperatorNew) {
  {
    Table<Counted, 2> table;
    for (int i = 0; i < 5; i++) table.append(Counted{i});
    // Five appends in steps of 2 need capacity 6, reached by growing more than once, yet only the
    // newest array may be left.
    EXPECT_EQ(Counted::liveArrays, 1);
    EXPECT_EQ(table[4].value, 4);
  }
  EXPECT_EQ(Counted::liveArrays, 0);
}
