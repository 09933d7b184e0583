#include "samplescope/irradiancemap/sampletree.h"

#include "mapfixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <limits>
#include <set>

namespace {

using namespace maptest;

TEST(SampleTree, NoTreeBelowTwoSamples) {
  DefaultIrradianceMap map;
  fill(map, {});
  map.buildLookup(DefaultIrradianceMap::buildAll);
  EXPECT_EQ(map.tree().root(), nullptr);
  EXPECT_EQ(map.tree().depth(), 0);

  const IrradianceSample one = makeSample(Vector(1.0f, 2.0f, 3.0f));
  map.addSample(&one);
  map.buildLookup(DefaultIrradianceMap::buildAll);
  EXPECT_EQ(map.tree().root(), nullptr);
  EXPECT_EQ(storedSamples(map)[0]->size, 0.0f);  // no neighbour, so the size stays
}

TEST(SampleTree, TwoSamplesHangFromOneNode) {
  DefaultIrradianceMap map;
  fill(map, {makeSample(Vector(0, 0, 0)), makeSample(Vector(0, 2, 0.5f))}, 0);
  map.buildLookup(DefaultIrradianceMap::buildAll);
  const SampleTreeNode* root = map.tree().root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->flags, 0xC0u | 1u);
  EXPECT_EQ(root->split, 1.0f);
  EXPECT_EQ(root->left, storedSamples(map)[0]);
  EXPECT_EQ(root->right, storedSamples(map)[1]);
  EXPECT_EQ(map.tree().depth(), 2);
  EXPECT_EQ(map.tree().nodeCount(), 1);
  EXPECT_EQ(root->minInverseSize, 1e18f);
}

TEST(SampleTree, CoincidentSamplesArePartedByCount) {
  DefaultIrradianceMap two;
  fill(two, {makeSample(Vector(1, 1, 1)), makeSample(Vector(1, 1, 1))}, 0);
  two.buildLookup(DefaultIrradianceMap::buildAll);
  ASSERT_NE(two.tree().root(), nullptr);
  EXPECT_EQ(two.tree().root()->flags, 0xC0u);
  EXPECT_EQ(two.tree().root()->split, 1.0f);
  EXPECT_EQ(two.tree().root()->left, storedSamples(two)[0]);
  EXPECT_EQ(two.tree().root()->right, storedSamples(two)[1]);

  // Many coincident samples (or samples with NaN coordinates) make a balanced tree, not a list
  // as deep as their count, which would overflow the stack of the build and of every search.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Vector& at : {Vector(1, 1, 1), Vector(nan, nan, nan)}) {
    DefaultIrradianceMap many;
    fill(many, std::vector<IrradianceSample>(5000, makeSample(at)), 0);
    many.buildLookup(DefaultIrradianceMap::buildAll);
    EXPECT_LE(many.tree().depth(), 14);
    const TreeWalk w = walk(many.tree());
    EXPECT_EQ(w.leaves.size(), 5000u);
    EXPECT_EQ(std::set<const IrradianceSample*>(w.leaves.begin(), w.leaves.end()).size(), 5000u);
  }
}

TEST(SampleTree, SplitsTheLongestAxisWithXBeforeYBeforeZ) {
  struct Case {
    Vector a, b;
    uint32_t axis;
  };
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 4}, 2},
      {{0, 0, 0}, {2, 2, 1}, 0},
      {{0, 0, 0}, {1, 2, 2}, 1},
      {{0, 0, 0}, {3, 3, 3}, 0},
  };
  for (const Case& c : cases) {
    DefaultIrradianceMap map;
    fill(map, {makeSample(c.a), makeSample(c.b), makeSample((c.a + c.b) * 0.25f)}, 0);
    map.buildLookup(DefaultIrradianceMap::buildAll);
    ASSERT_NE(map.tree().root(), nullptr);
    EXPECT_EQ(map.tree().root()->axis(), static_cast<int>(c.axis));
    EXPECT_EQ(map.tree().root()->split, c.b[static_cast<int>(c.axis)] * 0.5f);
  }
}

// Every sample once, every box inside its parent's, and a search that covers a sample finds it.
TEST(SampleTree, HoldsEverySampleOnceInsideItsBoxes) {
  std::mt19937 random(5);
  for (int count : {2, 3, 17, 1000}) {
    DefaultIrradianceMap map;
    fill(map, randomSamples(count, random), 0);
    map.buildLookup(DefaultIrradianceMap::buildAll);
    const TreeWalk w = walk(map.tree());
    EXPECT_EQ(w.faults, 0);
    EXPECT_EQ(static_cast<int>(w.nodes.size()), count - 1);
    EXPECT_EQ(map.tree().nodeCount(), count - 1);
    EXPECT_EQ(w.depth, map.tree().depth());
    const std::vector<IrradianceSample*> stored = storedSamples(map);
    EXPECT_EQ(std::set<const IrradianceSample*>(w.leaves.begin(), w.leaves.end()),
              std::set<const IrradianceSample*>(stored.begin(), stored.end()));
    for (const SampleTreeNode* node : w.nodes) EXPECT_EQ(node->minInverseSize, 1e18f);
  }
}

TEST(SampleTree, OverlappingTreeBoxesHoldTheSpheres) {
  std::mt19937 random(9);
  DefaultIrradianceMap map;
  fill(map, randomSamples(500, random), IrradianceMapParams::overlapping);
  map.buildLookup(DefaultIrradianceMap::buildAll);
  const TreeWalk w = walk(map.tree(), true);
  EXPECT_EQ(w.faults, 0);
  EXPECT_EQ(w.leaves.size(), 500u);
  for (const IrradianceSample* s : w.leaves) EXPECT_GT(s->size, 0.0f);
}

// A sphere that spans its node on an axis hangs alone on the left. On a flat set of samples of
// size 0 every sample spans the zero extent; only one in a row is set apart, so the tree stays
// shallow instead of listing the samples one below the other.
TEST(SampleTree, ASpanningSphereHangsAloneOnTheLeft) {
  SampleTree tree;
  std::vector<IrradianceSample> samples;
  for (int i = 0; i < 4000; i++)
    samples.push_back(makeSample(Vector(static_cast<float>(i % 64), static_cast<float>(i / 64), 5.0f)));
  std::vector<IrradianceSample*> pointers;
  for (IrradianceSample& s : samples) pointers.push_back(&s);
  tree.build(pointers.data(), static_cast<int>(pointers.size()), SampleTree::Bounds::spheres);
  ASSERT_NE(tree.root(), nullptr);
  EXPECT_EQ(tree.root()->flags, SampleTreeNode::leftIsSample);
  EXPECT_EQ(tree.root()->split, -1e18f);
  EXPECT_EQ(tree.root()->left, &samples[0]);
  const auto* right = static_cast<const SampleTreeNode*>(tree.root()->right);
  EXPECT_NE(right->split, -1e18f);
  EXPECT_LE(tree.depth(), 40);
  const TreeWalk w = walk(tree, true);
  EXPECT_EQ(w.faults, 0);
  EXPECT_EQ(w.leaves.size(), samples.size());
}

TEST(SampleTree, DensityTreeKeepsTheLeastInverseSize) {
  std::mt19937 random(13);
  DefaultIrradianceMap map;
  fill(map, randomSamples(300, random), IrradianceMapParams::densityBased);
  map.buildLookup(DefaultIrradianceMap::buildAll);
  const TreeWalk w = walk(map.tree());
  EXPECT_EQ(w.faults, 0);
  for (const SampleTreeNode* node : w.nodes) {
    float least = 1e18f;
    std::function<void(const SampleTreeNode*)> under = [&](const SampleTreeNode* n) {
      for (int side = 0; side < 2; side++) {
        void* child = side ? n->right : n->left;
        if (n->flags & (side ? SampleTreeNode::rightIsSample : SampleTreeNode::leftIsSample))
          least = std::min(least, 1.0f / static_cast<const IrradianceSample*>(child)->size);
        else
          under(static_cast<const SampleTreeNode*>(child));
      }
    };
    under(node);
    EXPECT_EQ(node->minInverseSize, least);
  }
}

TEST(SampleTree, GroupBoxesBoundEachGroupsPositions) {
  DefaultIrradianceMap map;
  fill(map,
       {makeSample(Vector(0, 0, 0), Vector(0, 0, 1), 0), makeSample(Vector(1, 2, 3), Vector(0, 0, 1), 3),
        makeSample(Vector(-1, 5, 0), Vector(0, 0, 1), 3), makeSample(Vector(4, 4, 4), Vector(0, 0, 1), 0)},
       0, 15, 1);
  map.buildLookup(DefaultIrradianceMap::buildAll);
  const std::vector<Box>& boxes = map.groupBoxes();
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_TRUE(boxes[1].isEmpty());
  EXPECT_TRUE(boxes[2].isEmpty());
  EXPECT_EQ(boxes[0].pmin.x, 0.0f);
  EXPECT_EQ(boxes[0].pmax.z, 4.0f);
  EXPECT_EQ(boxes[3].pmin.x, -1.0f);
  EXPECT_EQ(boxes[3].pmax.y, 5.0f);
  EXPECT_EQ(boxes[3].pmax.z, 3.0f);

  // Without groups the boxes are not rebuilt; with no samples there is one empty box.
  DefaultIrradianceMap none;
  fill(none, {}, 0, 15, 1);
  none.buildLookup(DefaultIrradianceMap::buildAll);
  ASSERT_EQ(none.groupBoxes().size(), 1u);
  EXPECT_TRUE(none.groupBoxes()[0].isEmpty());
}

// Tags from a damaged file: a negative tag or one far past any real group count gets no box
// rather than an index before the array or an array of billions of boxes.
TEST(SampleTree, OutlandishGroupTagsGetNoBox) {
  DefaultIrradianceMap map;
  fill(map,
       {makeSample(Vector(0, 0, 0), Vector(0, 0, 1), -7), makeSample(Vector(1, 0, 0), Vector(0, 0, 1), 0x7fffffff),
        makeSample(Vector(2, 0, 0), Vector(0, 0, 1), 0x7fffffff), makeSample(Vector(3, 0, 0), Vector(0, 0, 1), -7)},
       IrradianceMapParams::densityBased, 15, 1);
  map.buildLookup(DefaultIrradianceMap::buildAll);
  EXPECT_EQ(map.groupBoxes().size(), static_cast<size_t>(DefaultIrradianceMap::maxGroupBoxes));
  const std::vector<IrradianceSample*> stored = storedSamples(map);
  // Each finds itself and its one partner of the same tag.
  EXPECT_FLOAT_EQ(stored[0]->size, std::sqrt(9.0f / 2.0f));
  EXPECT_FLOAT_EQ(stored[1]->size, std::sqrt(1.0f / 2.0f));
}

}  // namespace
