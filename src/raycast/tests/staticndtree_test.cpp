#include "raycast/staticndtree.h"

#include <gtest/gtest.h>

#include <cmath>

#include "testgenerators.h"

using KUtils::Box;
using KUtils::Vector;

TEST(StaticNDTree, AddWidensBoxesByTheirMagnitudeAndSkipsEmptyOnes) {
  CountingManager manager;
  StaticNDTree tree;
  tree.start(&manager, 1);
  SolidBox empty{Box()};
  tree.add(0, &empty, nullptr, 1);
  EXPECT_EQ(tree.root(), nullptr);
  EXPECT_EQ(empty.id, 1);

  SolidBox unit(Box(Vector(0.0f, 1.0f, -3.0f), Vector(1.0f, 2.0f, 100.0f)));
  tree.add(0, &unit, nullptr, 2);
  ASSERT_NE(tree.root(), nullptr);
  const float* box = tree.root()->box;
  EXPECT_FLOAT_EQ(box[0], -std::ldexp(1.0f, -16));
  EXPECT_FLOAT_EQ(box[1], 1.0f - std::ldexp(1.0f, -15));
  EXPECT_FLOAT_EQ(box[2], -3.0f - std::ldexp(1.0f, -14));
  EXPECT_FLOAT_EQ(box[3], 1.0f + std::ldexp(1.0f, -15));
  EXPECT_FLOAT_EQ(box[5], 100.0f + std::ldexp(1.0f, -9));

  // A primitive is clipped to its owner's box widened by (|value| + 1) x 1e-4.
  SolidBox owner(Box(Vector(0.0f, 1.0f, 0.0f), Vector(1.0f, 2.0f, 1.0f)));
  SolidBox child(Box(Vector(0.5f, 1.5f, 0.5f), Vector(5.0f, 1.6f, 0.6f)));
  StaticNDTree clipped;
  clipped.start(&manager, 1);
  clipped.add(0, &child, &owner, 3);
  ASSERT_NE(clipped.root(), nullptr);
  EXPECT_FLOAT_EQ(clipped.root()->box[3], 1.0f + 2e-4f);
  EXPECT_EQ(child.owner, &owner);

  // One whose box misses its owner's is registered with its owner and id, and not inserted.
  SolidBox away(Box(Vector(7.0f, 7.0f, 7.0f), Vector(8.0f, 8.0f, 8.0f)));
  StaticNDTree disjoint;
  disjoint.start(&manager, 1);
  disjoint.add(0, &away, &owner, 4);
  EXPECT_EQ(disjoint.root(), nullptr);
  EXPECT_EQ(away.id, 4);
}

TEST(StaticNDTree, CompilesOnlyTheGeneratorsARayReaches) {
  GridScene<StaticNDTree> scene(4, false);
  // Straight down through cell (2, 1): no other cell's box is crossed.
  const GridRay ray{Vector(2.5f, 1.5f, 5.0f), Vector(0.0f, 0.0f, -1.0f), 0.0f};
  EXPECT_DOUBLE_EQ(scene.trace(ray, 0), referenceHit(scene.cells, ray));
  for (auto& cell : scene.cells)
    EXPECT_EQ(cell->compiles.load(), cell->i == 2 && cell->j == 1 ? 1 : 0) << cell->i << "," << cell->j;
  EXPECT_GT(scene.tree.deepestLevel(), 0);
  EXPECT_EQ(scene.manager.depth.load(), 0);
  EXPECT_EQ(scene.manager.openQueries(), 0);
}

// What the end of a frame does: the manager unloads and forgets the compiled generators, so the
// next frame's tree registers them afresh and compiles them again with the same hits.
TEST(StaticNDTree, ReleaseAllEndsTheFrameAndTheNextFrameCompilesAgain) {
  GridScene<StaticNDTree> scene(4, false);
  const GridRay ray{Vector(2.5f, 1.5f, 5.0f), Vector(0.0f, 0.0f, -1.0f), 0.0f};
  const double first = scene.trace(ray, 0);
  ASSERT_GT(scene.manager.memory(), 0);
  scene.manager.releaseAll(0);
  EXPECT_EQ(scene.manager.memory(), 0);
  for (auto& cell : scene.cells) {
    EXPECT_EQ(cell->compileMark, 0u);
    EXPECT_TRUE(cell->columns.empty()) << cell->i << "," << cell->j;
  }

  scene.tree.reset();
  scene.tree.start(&scene.manager, CountingManager::kThreads);
  for (auto& cell : scene.cells) scene.tree.add(0, cell.get(), nullptr, 0);
  EXPECT_DOUBLE_EQ(scene.trace(ray, 0), first);
  for (auto& cell : scene.cells)
    EXPECT_EQ(cell->compiles.load(), cell->i == 2 && cell->j == 1 ? 2 : 0) << cell->i << "," << cell->j;
}
