// The six bucket orders region by region, and the hand-out that the core drives them through.
#include "renderer/regionsequences.h"

#include "renderer/regionsequencelist.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

using KUtils::SequenceRegion;

namespace {

// (column, row) of a region.
using Cell = std::pair<int, int>;
using Factory = std::function<std::unique_ptr<GridRegionSequence>()>;

// Returns a factory and not an order, so the static tables below can be shared while each test
// builds a fresh order with no regions or marks from an earlier one.
template <class Order>
Factory make() {
  return [] { return std::make_unique<Order>(); };
}

constexpr int cellSize = 64;

// Builds the order over columns x rows cells of 64 pixels and hands every region out forwards,
// as the core does; the index that next reports must follow the records.
std::vector<Cell> handOut(GridRegionSequence& order, int columns, int rows) {
  // The final 0 makes the two values before it a cell size in pixels; with 1 they would be counts
  // of columns and rows. The image is a whole multiple of cellSize, so no region is cut short.
  EXPECT_EQ(order.init(0, 0, columns * cellSize, rows * cellSize, cellSize, cellSize, 0), 0);
  EXPECT_EQ(order.build(), 0);
  EXPECT_EQ(order.reset(0), 0);
  std::vector<Cell> cells;
  int index;
  // A null region ends the loop, and that same call sets index to -1, which is checked after the
  // loop.
  while (SequenceRegion* region = order.next(0, &index)) {
    EXPECT_EQ(index, static_cast<int>(cells.size()));
    EXPECT_EQ(region->x1 - region->x0, cellSize);
    EXPECT_EQ(region->y1 - region->y0, cellSize);
    // The grid starts at the origin, so dividing a corner by the cell size gives the column and
    // row exactly: x0 = 128 is column 2.
    cells.push_back({region->x0 / cellSize, region->y0 / cellSize});
    // Stops an order that hands out more regions than there are cells, which could otherwise loop
    // without end. The surplus cell stays in the list, so the caller's comparison fails as well.
    if (cells.size() > static_cast<size_t>(columns * rows)) break;
  }
  EXPECT_EQ(index, -1);
  return cells;
}

// One worked example: a grid shape and the cells in the order in which they must be handed out.
struct OrderCase {
  const char* label;
  Factory factory;
  int columns, rows;
  std::vector<Cell> expected;
};

// GoogleTest prints a parameter through this operator when a case fails; without it the message
// would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const OrderCase& c) { return out << c.label; }

class RegionOrder : public ::testing::TestWithParam<OrderCase> {};

// Orders worked out from each order's rule; the 3 x 3, 4 x 4 and 5 x 3 ones are the documented
// examples.
const OrderCase orderCases[] = {
    {"TopBottom3x2", make<TopBottomSequence>(), 3, 2, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
    {"LeftRight3x2", make<LeftRightSequence>(), 3, 2, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}},
    {"Checker3x3",
     make<CheckerSequence>(),
     3,
     3,
     {{0, 0}, {2, 0}, {1, 1}, {0, 2}, {2, 2}, {1, 0}, {0, 1}, {2, 1}, {1, 2}}},
    {"Checker4x3",
     make<CheckerSequence>(),
     4,
     3,
     {{0, 0}, {2, 0}, {1, 1}, {3, 1}, {0, 2}, {2, 2}, {1, 0}, {3, 0}, {0, 1}, {2, 1}, {1, 2}, {3, 2}}},
    {"Spiral3x3",
     make<SpiralSequence>(),
     3,
     3,
     {{1, 1}, {1, 2}, {2, 2}, {2, 1}, {2, 0}, {1, 0}, {0, 0}, {0, 1}, {0, 2}}},
    // Wider than high: the spiral passes above and below the grid, listing nothing there.
    {"Spiral5x1", make<SpiralSequence>(), 5, 1, {{2, 0}, {3, 0}, {1, 0}, {4, 0}, {0, 0}}},
    {"Triangulation4x4",
     make<TriangulationSequence>(),
     4,
     4,
     {{0, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}, {2, 2}, {1, 3}, {0, 3}, {2, 3}, {3, 3}, {3, 2}, {3, 1}, {3, 0}, {2, 0},
      {2, 1}, {1, 0}}},
    // Only the first cell lies in the lower triangle; the upper one's first split takes none of the
    // others, so they stay as the two partitions' swaps left them.
    {"TriangulationOneRow", make<TriangulationSequence>(), 4, 1, {{0, 0}, {3, 0}, {1, 0}, {2, 0}}},
    {"Hilbert2x2", make<HilbertSequence>(), 2, 2, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
    {"Hilbert4x4",
     make<HilbertSequence>(),
     4,
     4,
     {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 3}, {2, 3}, {1, 3}, {1, 2},
      {0, 2}, {0, 3}}},
    {"Hilbert5x3",
     make<HilbertSequence>(),
     5,
     3,
     {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}, {3, 1}, {2, 1}, {2, 0}, {3, 0}, {4, 0}, {4, 1},
      {4, 2}}},
};

// The label becomes part of the test's name, so it has to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Examples, RegionOrder, ::testing::ValuesIn(orderCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_P(RegionOrder, HandsOutTheRegionsInItsOrder) {
  std::unique_ptr<GridRegionSequence> order = GetParam().factory();
  EXPECT_EQ(handOut(*order, GetParam().columns, GetParam().rows), GetParam().expected);
}

struct NamedOrder {
  const char* name;
  int id;
  Factory factory;
};

// Rows stand in order of their identifier, so allOrders[i] has id i. The test of
// RegionSequenceList indexes the table by identifier and depends on this.
const NamedOrder allOrders[] = {
    {"Top->Bottom", 0, make<TopBottomSequence>()},   {"Left->Right", 1, make<LeftRightSequence>()},
    {"Checker", 2, make<CheckerSequence>()},         {"Spiral", 3, make<SpiralSequence>()},
    {"Triangulation", 4, make<TriangulationSequence>()}, {"Hilbert curve", 5, make<HilbertSequence>()},
};

// Whatever the grid's shape, every order lists every cell exactly once.
TEST(RegionOrders, ListEveryCellOnceForEveryGridShape) {
  // Runs 81 shapes for each order, among them single rows, single columns and sides that are not
  // powers of two, where an order made for square grids is most likely to drop or repeat a cell.
  for (const NamedOrder& named : allOrders)
    for (int columns = 1; columns <= 9; columns++)
      for (int rows = 1; rows <= 9; rows++) {
        std::unique_ptr<GridRegionSequence> order = named.factory();
        std::vector<Cell> cells = handOut(*order, columns, rows);
        // The set drops duplicates. When both the list and the set hold columns * rows entries, no
        // cell was repeated.
        std::set<Cell> distinct(cells.begin(), cells.end());
        ASSERT_EQ(cells.size(), static_cast<size_t>(columns * rows)) << named.name << " " << columns << "x" << rows;
        ASSERT_EQ(distinct.size(), cells.size()) << named.name << " " << columns << "x" << rows;
        // Pairs sort by their first member, so the first and last entries of the set carry the
        // smallest and the largest column.
        EXPECT_GE(distinct.begin()->first, 0);
        EXPECT_LT(distinct.rbegin()->first, columns);
      }
}

TEST(RegionOrders, NameThemselvesAndTheirIdentifiers) {
  for (const NamedOrder& named : allOrders) {
    std::unique_ptr<GridRegionSequence> order = named.factory();
    char name[32];
    EXPECT_EQ(order->getName(name, sizeof name), 0);
    EXPECT_STREQ(name, named.name);
    EXPECT_EQ(order->getId(), named.id);
  }
}

TEST(RegionOrders, HandOutASingleRegionOnce) {
  for (const NamedOrder& named : allOrders) {
    std::unique_ptr<GridRegionSequence> order = named.factory();
    // The image is smaller than one 64 pixel cell, so the grid is a single region cut to 50 x 30.
    // Orders that split or recurse must cope with having nothing to divide.
    ASSERT_EQ(order->init(0, 0, 50, 30, 64, 64, 0), 0);
    order->build();
    order->reset(0);
    int index;
    SequenceRegion* region = order->next(0, &index);
    ASSERT_NE(region, nullptr) << named.name;
    EXPECT_EQ(index, 0);
    EXPECT_EQ(region->x1, 50);
    EXPECT_EQ(region->y1, 30);
    EXPECT_EQ(order->next(0, &index), nullptr) << named.name;
    EXPECT_EQ(index, -1);
  }
}

TEST(RegionGrid, LastColumnAndRowTakeTheRestOfTheImage) {
  TopBottomSequence order;
  ASSERT_EQ(order.init(10, 20, 100, 100, 64, 64, 0), 0);
  order.build();
  struct Expected {
    int x0, y0, x1, y1, width, height;
  };
  // The image covers x from 10 to 110 and y from 20 to 120. The first column takes 64 pixels, 10
  // to 74, and the second the remaining 36, 74 to 110; rows split the same way. Right and bottom
  // edges are exclusive, so neighbours share a coordinate without overlapping.
  const Expected expected[] = {
      {10, 20, 74, 84, 64, 64}, {74, 20, 110, 84, 36, 64}, {10, 84, 74, 120, 64, 36}, {74, 84, 110, 120, 36, 36}};
  for (int i = 0; i < 4; i++) {
    SequenceRegion* r = order.getRegion(i);
    ASSERT_NE(r, nullptr) << i;
    EXPECT_EQ(r->x0, expected[i].x0) << i;
    EXPECT_EQ(r->y0, expected[i].y0) << i;
    EXPECT_EQ(r->x1, expected[i].x1) << i;
    EXPECT_EQ(r->y1, expected[i].y1) << i;
    EXPECT_EQ(r->width, expected[i].width) << i;
    EXPECT_EQ(r->height, expected[i].height) << i;
    EXPECT_EQ(r->taken, 0) << i;
    EXPECT_EQ(r->key, 0) << i;
  }
  // An index outside the records gives null on either side, which lets callers pass on the -1 of
  // an exhausted order.
  EXPECT_EQ(order.getRegion(4), nullptr);
  EXPECT_EQ(order.getRegion(-1), nullptr);
}

TEST(RegionGrid, CountsOfColumnsAndRowsSplitTheImageEvenly) {
  LeftRightSequence order;
  // With a meaning of 1, the 3 and the 1 are counts of columns and rows. Edges lie at whole parts
  // of 100 * i / 3, that is 33 and 66, so the last column is 34 pixels wide and the others 33.
  ASSERT_EQ(order.init(0, 0, 100, 10, 3, 1, 1), 0);
  order.build();
  const int x0[] = {0, 33, 66}, x1[] = {33, 66, 100};
  for (int i = 0; i < 3; i++) {
    SequenceRegion* r = order.getRegion(i);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->x0, x0[i]);
    EXPECT_EQ(r->x1, x1[i]);
    EXPECT_EQ(r->height, 10);
  }
  EXPECT_EQ(order.getRegion(3), nullptr);
}

TEST(RegionGrid, AnUnknownMeaningLeavesNoRegions) {
  TopBottomSequence order;
  ASSERT_EQ(order.init(0, 0, 128, 128, 64, 64, 0), 0);
  // A rejected init does not keep the grid of the earlier one: the records are gone, and
  // freeRegions answers -1 because there is nothing to free.
  EXPECT_EQ(order.init(0, 0, 128, 128, 64, 64, 2), -1);
  EXPECT_EQ(order.getRegion(0), nullptr);
  EXPECT_EQ(order.freeRegions(), -1);

  ASSERT_EQ(order.init(0, 0, 128, 128, 64, 64, 0), 0);
  // Freeing succeeds once for each init; the second call reports -1.
  EXPECT_EQ(order.freeRegions(), 0);
  EXPECT_EQ(order.getRegion(0), nullptr);
  EXPECT_EQ(order.freeRegions(), -1);
}

class RegionHandOut : public ::testing::Test {
protected:
  // 2 x 2 regions over 100 x 100 pixels, centres (32, 32), (82, 32), (32, 82) and (82, 82).
  void SetUp() override {
    ASSERT_EQ(order.init(0, 0, 100, 100, 64, 64, 0), 0);
    order.build();
  }

  // Index starts at -2, which is neither a region nor the -1 for "none left", so a call that does
  // not write it shows up. The region must be the record at that index; at -1 both sides are null.
  int nextIndex() {
    int index = -2;
    SequenceRegion* region = order.next(0, &index);
    EXPECT_EQ(region, order.getRegion(index));
    return index;
  }

  // Does the same for the hand-out by distance, which takes no direction.
  int nearestIndex() {
    int index = -2;
    SequenceRegion* region = order.nextNearest(&index);
    EXPECT_EQ(region, order.getRegion(index));
    return index;
  }

  TopBottomSequence order;
};

TEST_F(RegionHandOut, CurrentIndexFollowsInitResetAndNext) {
  TopBottomSequence fresh;
  EXPECT_EQ(fresh.getCurrent(), -1);
  order.reset(0);
  // After a reset the current index is already 0 although nothing has been handed out, and the
  // first next gives that same region. Afterwards it stays on the region handed out last.
  EXPECT_EQ(nextIndex(), 0);
  EXPECT_EQ(nextIndex(), 1);
  EXPECT_EQ(order.getCurrent(), 1);
  // A later init replaces the records and starts over at the first.
  ASSERT_EQ(order.init(0, 0, 100, 100, 64, 64, 0), 0);
  EXPECT_EQ(order.getCurrent(), 0);
}

TEST_F(RegionHandOut, ReverseStartsAtTheBottomRightRegion) {
  order.reset(1);
  EXPECT_EQ(order.getCurrent(), 3);
  std::vector<int> indices;
  for (int i = 0; i < 4; i++) indices.push_back(nextIndex());
  EXPECT_EQ(indices, (std::vector<int>{3, 2, 1, 0}));
  // Going backwards changes the order of the hand-out and not the records: index 3 is still the
  // bottom right region.
  EXPECT_EQ(order.getRegion(3)->x1, 100);
  EXPECT_EQ(order.getRegion(3)->y1, 100);
  EXPECT_EQ(nextIndex(), -1);
}

TEST_F(RegionHandOut, NothingIsLeftUntilTheNextReset) {
  order.reset(0);
  for (int i = 0; i < 4; i++) EXPECT_EQ(nextIndex(), i);
  EXPECT_EQ(nextIndex(), -1);
  EXPECT_EQ(nextIndex(), -1);
  // Both ways of handing out share the taken marks, so nearest finds nothing once next has given
  // out all four.
  EXPECT_EQ(nearestIndex(), -1);
  order.reset(0);
  EXPECT_EQ(nextIndex(), 0);
}

TEST_F(RegionHandOut, NearestGoesByDistanceFromTheOriginWithTiesToTheHigherIndex) {
  order.reset(0);
  EXPECT_EQ(nearestIndex(), 0);
  // Squared distances of the centres are 2048 for region 0, 7748 for regions 1 and 2, and 13448
  // for region 3. The tie at 7748 goes to region 2, ahead of region 1.
  EXPECT_EQ(nearestIndex(), 2);
  EXPECT_EQ(nearestIndex(), 1);
  EXPECT_EQ(nearestIndex(), 3);
  EXPECT_EQ(nearestIndex(), -1);
}

TEST_F(RegionHandOut, NextSkipsWhatNearestTookWithoutMovingTheCurrentIndex) {
  order.reset(0);
  EXPECT_EQ(nearestIndex(), 0);
  EXPECT_EQ(nearestIndex(), 2);
  // The current index still points at region 0, which nearest has taken. Next must therefore test
  // the taken mark, moving on to 1 and then over 2 to 3.
  EXPECT_EQ(order.getCurrent(), 0);
  EXPECT_EQ(nextIndex(), 1);
  EXPECT_EQ(nextIndex(), 3);
  EXPECT_EQ(nextIndex(), -1);
}

TEST_F(RegionHandOut, FindsRegionsByKeyAfterAnIndex) {
  order.getRegion(1)->key = 7;
  order.getRegion(3)->key = 7;
  int index = -2;
  // The last argument is the index after which the search starts, so -1 covers the whole list, and
  // passing the previous hit continues from it.
  EXPECT_EQ(order.findKey(7, &index, -1), order.getRegion(1));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(order.findKey(7, &index, 1), order.getRegion(3));
  EXPECT_EQ(index, 3);
  EXPECT_EQ(order.findKey(7, &index, 3), nullptr);
  EXPECT_EQ(index, -1);
  // Regions start with key 0, so a search for 0 finds the first region that was given no key.
  EXPECT_EQ(order.findKey(0, &index, -1), order.getRegion(0));
  EXPECT_EQ(order.findKey(5, &index, -1), nullptr);
  EXPECT_EQ(index, -1);
}

TEST(RegionSequenceList, HoldsOneOrderOfEachIdentifierInTurn) {
  RegionSequenceList list;
  ASSERT_EQ(list.getCount(), 6);
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(list.get(i)->getId(), i);
    char name[32];
    list.get(i)->getName(name, sizeof name);
    EXPECT_STREQ(name, allOrders[i].name);
    // Compares pointers: looking up by identifier must give the list's own order, not another of
    // the same kind.
    EXPECT_EQ(list.find(i), list.get(i));
  }
  EXPECT_EQ(list.find(6), nullptr);
  EXPECT_EQ(list.find(-1), nullptr);
}

}  // namespace
