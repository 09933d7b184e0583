/*
 * Tests how a tree over moving boxes treats time: rejecting nodes a ray's time misses, splitting
 * on position or velocity, clipping bounds to an owner, and ordering children that may overlap.
 * The tests start a tree with a CountingManager and add primitives, then read the root, split it
 * with expandNode or leave the splitting to a search. Counters in the manager, the generators and
 * the ghost box show work that was skipped, which the returned hit alone would not reveal.
 */
#include "raycast/movingndtree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "testgenerators.h"

using KUtils::Box;
using KUtils::MovingBox;
using KUtils::RaycastRecord;
using KUtils::Vector;

namespace {

// A plain primitive that counts the tests and is never hit.
class GhostBox : public SolidBox {
public:
  using SolidBox::SolidBox;
  int tests = 0;

  // Reports no hit and leaves the record untouched, so a visit shows only in the counter and
  // cannot shorten the ray.
  int intersect(RaycastRecord*) override {
    tests++;
    return 0;
  }
};

Box unitBoxAt(float x) { return Box(Vector(x, 0, 0), Vector(x + 1, 1, 1)); }

}  // namespace

TEST(MovingNDTree, ANodeOutsideTheRaysTimeCutsOffItsSubtree) {
  CountingManager manager;
  MovingNDTree tree;
  tree.start(&manager, 1);
  std::vector<std::unique_ptr<CellGenerator>> cells;
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 2; j++) cells.push_back(std::make_unique<CellGenerator>(i, j, Vector(0, 0, 0), 0.0f, 0.5f));
  for (auto& cell : cells) tree.add(0, cell.get(), nullptr, 0);

  // Time 0.75 lies after the cells' interval of 0 to 0.5, though the ray's path would cross cell
  // 0. The root must be rejected before it is counted as visited, locked or compiled.
  RaycastRecord late = gridQuery({Vector(0.5f, 0.5f, 5.0f), Vector(0, 0, -1), 0.75f});
  EXPECT_EQ(tree.search(&late, 0, late.tMax), 0);
  EXPECT_EQ(late.hit.nodeVisits, 0);
  EXPECT_EQ(manager.lockCalls[0].load(), 0);
  for (auto& cell : cells) EXPECT_EQ(cell->compiles.load(), 0);

  const GridRay early{Vector(0.5f, 0.5f, 5.0f), Vector(0, 0, -1), 0.25f};
  RaycastRecord rc = gridQuery(early);
  EXPECT_EQ(tree.search(&rc, 0, rc.tMax), 1);
  EXPECT_DOUBLE_EQ(rc.hit.distance, referenceHit(cells, early));
  EXPECT_EQ(cells[0]->compiles.load(), 1);
  EXPECT_EQ(rc.heldPrimitive, cells[0].get());
  // The search leaves the hit generator held in the record, so a test that calls it directly has
  // to give it back.
  manager.release(0, rc.heldPrimitive, 0);
}

TEST(MovingNDTree, SplitTakesTheLargerOfTheBaseAndVelocityExtents) {
  struct Side {
    float x, velocity;
  };
  const struct Case {
    const char* name;
    Side below, above;  // two boxes each
    // Expected axis code: 0 splits on the position along x, 4 on the velocity along x.
    int code;
    float split;
    // Whether the children stay separate over the whole interval, not just at time 0.
    bool apart;
  } cases[] = {
      {"velocities spread further than positions", {0, 0}, {0, 9}, 4, 4.5f, false},
      {"positions apart, equal velocities", {0, 0}, {8, 0}, 0, 4.5f, true},
      {"positions apart at time 0, crossed by time 1", {0, 4}, {8, -4}, 0, 4.5f, false},
  };
  // In the first case velocities span 9 and positions 1, so the split is the velocity midpoint
  // 4.5. In the third, positions span 9 and velocities 8, so position wins, but by time 1 both
  // pairs lie at 4 to 5 and the children are not apart.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingManager manager;
    MovingNDTree tree;
    tree.start(&manager, 1);
    std::vector<std::unique_ptr<SolidBox>> boxes;
    for (const Side& side : {c.below, c.below, c.above, c.above})
      boxes.push_back(std::make_unique<SolidBox>(unitBoxAt(side.x), Vector(side.velocity, 0, 0), 0.0f, 1.0f));
    for (auto& box : boxes) tree.add(0, box.get(), nullptr, 0);
    MovingNDNode* root = tree.root();
    tree.expandNode(root);
    const uint32_t flags = root->flags.load();
    ASSERT_FALSE(flags & NDTree::kLeaf);
    EXPECT_EQ(static_cast<int>(flags & NDTree::kAxisMask), c.code);
    // The tolerance leaves room for the slight widening of the bounds, which can shift the
    // midpoint.
    EXPECT_NEAR(root->split, c.split, 1e-3);
    EXPECT_EQ((flags & NDTree::kNoOverlap) != 0, c.apart);
    for (auto& child : root->child) {
      ASSERT_NE(child.load(), nullptr);
      EXPECT_EQ(child.load()->count.load(), 2);
    }
  }
}

TEST(MovingNDTree, AddSkipsPrimitivesWithoutTimeAndClipsToTheOwner) {
  CountingManager manager;
  MovingNDTree tree;
  tree.start(&manager, 1);
  // Its interval starts and ends at 0.5, so adding it must not even create a root.
  SolidBox instant(unitBoxAt(0), Vector(1, 0, 0), 0.5f, 0.5f);
  tree.add(0, &instant, nullptr, 1);
  EXPECT_EQ(tree.root(), nullptr);

  SolidBox owner(unitBoxAt(0), Vector(1, 0, 0), 0.2f, 0.6f);
  SolidBox child(unitBoxAt(0), Vector(1, 0, 0), 0.0f, 1.0f);
  tree.add(0, &child, &owner, 2);
  ASSERT_NE(tree.root(), nullptr);
  const MovingBox bounds = tree.rootBounds();
  EXPECT_FLOAT_EQ(bounds.t0, 0.2f);
  EXPECT_FLOAT_EQ(bounds.t1, 0.6f);
  // Both boxes are widened by their magnitude, then clipped to the owner's widened by 1e-4.
  EXPECT_FLOAT_EQ(bounds.box[0].pmin.x, -std::ldexp(1.0f, -16));
  // box[1] bounds the velocity, not a later position: both its ends lie around 1, the boxes' x
  // velocity. The widening of 2^-15, about 3.1e-5, is below 1e-4, so the clip to the owner does
  // not cut it.
  EXPECT_FLOAT_EQ(bounds.box[1].pmin.x, 1.0f - std::ldexp(1.0f, -15));
  EXPECT_FLOAT_EQ(bounds.box[1].pmax.x, 1.0f + std::ldexp(1.0f, -15));
}

TEST(MovingNDTree, FarChildIsSearchedUpToTheNearHitUnlessTheChildrenAreApart) {
  const struct Case {
    const char* name;
    Box ghost;
    float ghostVelocity;
    int ghostTests;
  } cases[] = {
      {"split on velocity, the far child overlapping the near one", Box(Vector(0, 0, 0), Vector(3, 1, 1)), 10, 1},
      {"split on position, children apart", unitBoxAt(5), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingManager manager;
    MovingNDTree tree;
    tree.start(&manager, 1);
    SolidBox near(unitBoxAt(1), Vector(0, 0, 0), 0.0f, 1.0f);
    GhostBox ghost(c.ghost, Vector(c.ghostVelocity, 0, 0), 0.0f, 1.0f);
    tree.add(0, &near, nullptr, 1);
    tree.add(0, &ghost, nullptr, 2);
    // Nothing was expanded beforehand, so this search splits the root itself. At time 0 the ray
    // hits the near box at distance 11. The first ghost starts at distance 10 and must still be
    // tested after that hit; the second starts at 15, behind it.
    RaycastRecord rc = gridQuery({Vector(-10, 0.5f, 0.5f), Vector(1, 0, 0), 0.0f});
    EXPECT_EQ(tree.search(&rc, 0, rc.tMax), 1);
    EXPECT_DOUBLE_EQ(rc.hit.distance, 11.0);
    EXPECT_EQ(rc.hit.primitive, &near);
    EXPECT_EQ(ghost.tests, c.ghostTests);
  }
}

TEST(MovingNDTree, AnInsertionThatBringsTheChildrenTogetherClearsTheirNoOverlapBit) {
  CountingManager manager;
  MovingNDTree tree;
  tree.start(&manager, 1);
  std::vector<std::unique_ptr<SolidBox>> boxes;
  for (float x : {0.0f, 0.0f, 8.0f, 8.0f})
    boxes.push_back(std::make_unique<SolidBox>(unitBoxAt(x), Vector(0, 0, 0), 0.0f, 1.0f));
  for (auto& box : boxes) tree.add(0, box.get(), nullptr, 0);
  MovingNDNode* root = tree.root();
  tree.expandNode(root);
  ASSERT_TRUE(root->flags.load() & NDTree::kNoOverlap);
  // Below the split at time 0, beyond the other child by time 1.
  SolidBox fast(unitBoxAt(3), Vector(10, 0, 0), 0.0f, 1.0f);
  tree.add(0, &fast, nullptr, 0);
  EXPECT_FALSE(root->flags.load() & NDTree::kNoOverlap);
  // At time 0.9 the fast box spans 12 to 13, so the ray meets it at distance 7, ahead of the boxes
  // ending at 9, at distance 11. It is stored in the lower child, which this ray takes second;
  // with the bit still set, a hit in the upper child could end the search too early.
  RaycastRecord rc = gridQuery({Vector(20, 0.5f, 0.5f), Vector(-1, 0, 0), 0.9f});
  EXPECT_EQ(tree.search(&rc, 0, rc.tMax), 1);
  EXPECT_EQ(rc.hit.primitive, &fast);
}
