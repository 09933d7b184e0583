#include "raycast/mbtree.h"

#include "movingscenes.h"
#include "testprogress.h"
#include "testthreadmanager.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using KUtils::Vector;

namespace {

MBTreeSettings threadedSettings(int slots, int handOffMinFaces) {
  MBTreeSettings settings;
  settings.buildSlots = slots;
  settings.handOffMinFaces = handOffMinFaces;
  return settings;
}

// A triangle of the unit square's lower half at depth z, standing still over [0, 1].
MovingCorners still(float x, float z) {
  MovingCorners t = {{x, 0, z, x + 1, 0, z, x, 1, z}, {x, 0, z, x + 1, 0, z, x, 1, z}, 0.0f, 1.0f};
  return t;
}

int countNodes(const MBTree::Node* node) {
  if (!node) return 0;
  if (node->flags == MBTree::Node::kLeaf) return 1;
  return 1 + countNodes(node->children[0]) + countNodes(node->children[1]);
}

}  // namespace

TEST(MBTreeBuild, EveryPointOfEveryTriangleAtEveryTimeReachesALeafThatListsIt) {
  TestThreadManager threads(4);
  struct Case {
    const char* name;
    bool threaded;
    float deform;
    bool someIntervals;
  } cases[] = {
      {"translating, on the calling thread", false, 0.0f, false},
      {"translating, handed off between jobs", true, 0.0f, false},
      {"translating over intervals past [0, 1], handed off", true, 0.0f, true},
  };
  for (const Case& c : cases) {
    for (unsigned seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      std::vector<MovingCorners> soup = randomMovingSoup(3000, seed, 10.0f, 1.0f, 3.0f, c.deform, c.someIntervals);
      MBTree tree(threadedSettings(4, 200));
      addMovingFaces(tree, soup);
      tree.build(nullptr, c.threaded ? &threads : nullptr);
      ASSERT_NE(tree.root, nullptr);
      EXPECT_GT(countNodes(tree.root), 100);
      EXPECT_EQ(mbTreeFaults(tree, soup), std::vector<std::string>());
    }
  }
}

// Copies of one moving triangle, in every corner order, beside a cloud of others: the node left
// with the copies alone is one leaf, where splitting would list every copy in each cell below.
TEST(MBTreeBuild, CopiesOfOneMovingTriangleShareOneLeaf) {
  std::vector<MovingCorners> triangles = randomMovingSoup(200, 4, 6.0f, 1.0f, 2.0f, 0.0f, false);
  const int firstCopy = static_cast<int>(triangles.size()) + 1;
  const int copies = 200;
  const MovingCorners copy = {{25, 0, 0, 28, 1, 0.5f, 26, 3, 1}, {27, 1, 0, 30, 2, 0.5f, 28, 4, 1}, 0.0f, 1.0f};
  for (int i = 0; i < copies; i++) {
    MovingCorners turned = copy;
    for (int k = 0; k < 3; k++) {
      std::copy(copy.start + 3 * ((k + i) % 3), copy.start + 3 * ((k + i) % 3) + 3, turned.start + 3 * k);
      std::copy(copy.end + 3 * ((k + i) % 3), copy.end + 3 * ((k + i) % 3) + 3, turned.end + 3 * k);
    }
    triangles.push_back(turned);
  }
  TestThreadManager threads(4);
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "threaded" : "single-threaded");
    MBTree tree(threadedSettings(4, 100));
    addMovingFaces(tree, triangles);
    tree.build(nullptr, threaded ? &threads : nullptr);
    int leavesWithCopies = 0;
    std::function<void(const MBTree::Node*)> walk = [&](const MBTree::Node* node) {
      if (!node) return;
      if (node->flags != MBTree::Node::kLeaf) {
        walk(node->children[0]);
        walk(node->children[1]);
        return;
      }
      int listed = 0;
      for (int i = 0; i < node->leaf.count; i++) listed += node->leaf.faces[i]->id >= firstCopy;
      if (listed == 0) return;
      leavesWithCopies++;
      EXPECT_EQ(listed, copies);
    };
    walk(tree.root);
    EXPECT_EQ(leavesWithCopies, 1);
    EXPECT_EQ(mbTreeFaults(tree, triangles), std::vector<std::string>());
  }
}

TEST(MBTreeBuild, NodesMoveWithTheMeanVelocityOfTheirFaces) {
  // Triangles that all move by (2, -1, 0.5) over [0, 1] give that velocity to every node.
  std::vector<MovingCorners> soup = randomMovingSoup(500, 7, 10.0f, 1.0f, 0.0f, 0.0f, false);
  for (MovingCorners& t : soup)
    for (int k = 0; k < 9; k++) t.end[k] = t.start[k] + (k % 3 == 0 ? 2.0f : k % 3 == 1 ? -1.0f : 0.5f);
  MBTree tree;
  addMovingFaces(tree, soup);
  tree.build(nullptr, nullptr);
  std::vector<const MBTree::Node*> pending = {tree.root};
  int checked = 0;
  while (!pending.empty()) {
    const MBTree::Node* node = pending.back();
    pending.pop_back();
    if (!node) continue;
    EXPECT_NEAR(node->velocity.x, 2.0f, 1e-5f);
    EXPECT_NEAR(node->velocity.y, -1.0f, 1e-5f);
    EXPECT_NEAR(node->velocity.z, 0.5f, 1e-5f);
    checked++;
    if (node->flags != MBTree::Node::kLeaf) pending.insert(pending.end(), {node->children[0], node->children[1]});
  }
  EXPECT_GT(checked, 20);
}

TEST(MBTreeBuild, RecordsMoveWithTheirTrianglesOverTheirIntervalInsideZeroToOne) {
  struct Case {
    const char* name;
    float t0, t1;
    Vector velocity;
    float tmin, tmax;
    Vector lo, hi;  // the box in the frame that moves with the velocity
  } cases[] = {
      // Each corner travels (3, 0, 0) over [0, 1]; in the moving frame the box stays put.
      {"a translation over [0, 1]", 0.0f, 1.0f, Vector(3, 0, 0), 0.0f, 1.0f, Vector(0, 0, 0), Vector(1, 1, 0)},
      // Over [0.5, 2] the velocity is 2 per unit; only [0.5, 1] counts, where the frame origin
      // sits at -1 on x at time 0.5.
      {"an interval reaching past 1", 0.5f, 2.0f, Vector(2, 0, 0), 0.5f, 1.0f, Vector(-1, 0, 0), Vector(0, 1, 0)},
      // An interval without duration stands still: no velocity and no division by zero.
      {"an interval without duration", 0.5f, 0.5f, Vector(0, 0, 0), 0.5f, 0.5f, Vector(0, 0, 0), Vector(1, 1, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float start[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const float end[9] = {3, 0, 0, 4, 0, 0, 3, 1, 0};
    MBTree tree;
    MovingTriangle* face = new (tree.faces.newElement()) MovingTriangle(nullptr, 1, start, end, c.t0, c.t1);
    MBTree::Record record = tree.faceRecord(*face);
    EXPECT_EQ(record.face, face);
    for (int a = 0; a < 3; a++) {
      EXPECT_FLOAT_EQ(record.box.v[a], c.velocity[a]) << a;
      EXPECT_FLOAT_EQ(record.box.lo[a], c.lo[a]) << a;
      EXPECT_FLOAT_EQ(record.box.hi[a], c.hi[a]) << a;
    }
    EXPECT_FLOAT_EQ(record.box.tmin, c.tmin);
    EXPECT_FLOAT_EQ(record.box.tmax, c.tmax);
  }
}

TEST(MBTreeBuild, TheRootCellIsWidenedInSpaceButNotInTimeAndTheIntervalFactorsAreSet) {
  MBTree tree;
  MovingCorners triangle = still(0.0f, 2.0f);
  triangle.t0 = -0.5f;
  triangle.t1 = 0.75f;
  addMovingFaces(tree, {triangle});
  tree.build(nullptr, nullptr);
  // One unit of the 13th bit outwards: 2^-13 at 0, 2^-12 at 1, 2^-11 at 2.
  EXPECT_EQ(tree.rootCell.lo.x, -0x1p-13f);
  EXPECT_EQ(tree.rootCell.hi.x, 1.0f + 0x1p-12f);
  EXPECT_EQ(tree.rootCell.lo.z, 2.0f - 0x1p-11f);
  EXPECT_EQ(tree.rootCell.hi.z, 2.0f + 0x1p-11f);
  EXPECT_EQ(tree.rootCell.tmin, 0.0f);
  EXPECT_EQ(tree.rootCell.tmax, 0.75f);
  EXPECT_EQ(tree.leafEntryFactor, 0.999755859375f);
  EXPECT_EQ(tree.leafExitFactor, 1.000244140625f);
}

TEST(MBTreeBuild, LeafLimitsFollowTheLevel) {
  MBTree tree;
  struct Case {
    int level;
    int limit;
  } cases[] = {{1, 3}, {29, 59}, {30, 61}, {40, 881}};
  for (const Case& c : cases) EXPECT_EQ(tree.leafFaceLimit(c.level), c.limit) << c.level;

  // The root at level 1 keeps two faces in one leaf and may split three.
  for (int count : {2, 3}) {
    SCOPED_TRACE(count);
    MBTree small;
    std::vector<MovingCorners> apart;
    for (int i = 0; i < count; i++) apart.push_back(still(3.0f * i, 0.0f));
    addMovingFaces(small, apart);
    small.build(nullptr, nullptr);
    ASSERT_NE(small.root, nullptr);
    EXPECT_EQ(small.root->flags == MBTree::Node::kLeaf, count == 2);
  }
}

TEST(MBTreeBuild, CellsShorterThanMinLeafSizeAreLeaves) {
  // Twenty copies of one unit triangle: a root cell of diagonal about 1.4 is a leaf below a
  // minLeafSize of 10, and is split with the default of 0.
  std::vector<MovingCorners> copies(20, still(0.0f, 0.0f));
  for (float minLeafSize : {0.0f, 10.0f}) {
    SCOPED_TRACE(minLeafSize);
    MBTree tree;
    tree.minLeafSize = minLeafSize;
    addMovingFaces(tree, copies);
    tree.build(nullptr, nullptr);
    ASSERT_NE(tree.root, nullptr);
    EXPECT_EQ(tree.root->flags == MBTree::Node::kLeaf, minLeafSize > 0.0f);
  }
}

TEST(MBTreeBuild, SplitFaceBoundsThePartsOnEitherSideOfAMovingPlane) {
  MBTree tree;
  MovingCorners triangle = still(0.0f, 0.0f);
  MovingTriangle* face = new (tree.faces.newElement()) MovingTriangle(nullptr, 1, triangle.start, triangle.end, 0.0f, 1.0f);
  // A plane at x = 0.5 at rest.
  VelocityBox below, above;
  above.tmin = 0.0f;
  above.tmax = 1.0f;
  tree.splitFace(*face, 0, 0.5f, below, above);
  EXPECT_FLOAT_EQ(below.lo.x, 0.0f);
  EXPECT_FLOAT_EQ(below.hi.x, 0.5f);
  EXPECT_FLOAT_EQ(below.hi.y, 1.0f);
  EXPECT_FLOAT_EQ(above.lo.x, 0.5f);
  EXPECT_FLOAT_EQ(above.hi.x, 1.0f);
  EXPECT_FLOAT_EQ(above.hi.y, 0.5f);

  // The same plane moving with velocity 1 along x sweeps past the triangle: at time 0 it is at
  // 0.5, at time 0.5 at 1. Both parts are expressed at rest.
  VelocityBox slow, swept;
  swept.v = Vector(1, 0, 0);
  swept.tmin = 0.0f;
  swept.tmax = 1.0f;
  tree.splitFace(*face, 0, 0.5f, slow, swept);
  EXPECT_FLOAT_EQ(slow.v.x, 0.0f);
  EXPECT_FLOAT_EQ(swept.v.x, 0.0f);
  EXPECT_FLOAT_EQ(slow.hi.x, 1.0f);
  EXPECT_FLOAT_EQ(swept.lo.x, 0.5f);
  EXPECT_FLOAT_EQ(swept.tmax, 0.5f);

  // A split in time cuts the time ranges.
  VelocityBox early, late;
  late.tmin = 0.0f;
  late.tmax = 1.0f;
  tree.splitFace(*face, 3, 0.25f, early, late);
  EXPECT_FLOAT_EQ(early.tmax, 0.25f);
  EXPECT_FLOAT_EQ(late.tmin, 0.25f);
  EXPECT_FLOAT_EQ(late.tmax, 1.0f);
}

TEST(MBTreeBuild, LogsItsStepsAndStatistics) {
  TestThreadManager threads(2);
  MBTree tree(threadedSettings(3, 1500));
  addMovingFaces(tree, {still(0.0f, 0.0f)});
  TestProgress progress;
  tree.build(&progress, &threads);
  EXPECT_EQ(progress.textsAt(30000),
            (std::vector<std::string>{"Creating and initializing 3 thread(s).\n",
                                      "Allocating memory for build data of 1 faces (48 bytes, 0.0 MB).\n",
                                      "Initializing face build data.\n", "Creating 'done' event.\n",
                                      "Starting first thread.\n", "Waiting for thread completion.\n",
                                      "Releasing thread resources.\n"}));
  EXPECT_EQ(progress.textsAt(20000),
            (std::vector<std::string>{"MBTree statistics:\n", "Number of node faces: 1\n", "Number of tree nodes: 1\n",
                                      "Max tree depth: 1\n"}));

  // Without triangles nothing is logged and the tree is empty.
  MBTree empty;
  TestProgress quiet;
  empty.build(&quiet, &threads);
  EXPECT_EQ(empty.root, nullptr);
  EXPECT_TRUE(quiet.lines().empty());
  EXPECT_EQ(empty.rootCell.lo.x, 1e20f);
}

TEST(MBTreeBuild, AnAbortEndsTheBuildWithAConsistentPartialTree) {
  TestThreadManager threads(4);
  std::vector<MovingCorners> soup = randomMovingSoup(6000, 11, 20.0f, 1.0f, 2.0f, 0.0f, false);
  MBTree tree(threadedSettings(4, 100));
  addMovingFaces(tree, soup);
  TestProgress aborting;
  aborting.abortAtGetAbort(20000);
  tree.build(&aborting, &threads);
  EXPECT_EQ(aborting.textsAt(20000).front(), "MBTree statistics:\n");
  // Every job has ended; reachable nodes are consistent with the counts.
  int reachable = countNodes(tree.root);
  EXPECT_LE(reachable, tree.nodes.count);
  EXPECT_GT(tree.nodes.count, 0);
  int abortedEntries = tree.leaves.count;

  // No slot stays claimed: the next build over the same triangles is complete.
  tree.build(nullptr, &threads);
  EXPECT_EQ(mbTreeFaults(tree, soup), std::vector<std::string>());
  EXPECT_LT(abortedEntries, tree.leaves.count);
}

TEST(MBTreeBuild, BuildsWithDifferentThreadCountsFollowEachOther) {
  // A build with one slot, then one with a slot per processor that hands subtrees off, then one
  // slot again: each build uses the slots of its own count.
  TestThreadManager threads(4);
  std::vector<MovingCorners> soup = randomMovingSoup(4000, 5, 15.0f, 1.0f, 2.0f, 0.0f, true);
  MBTree tree(threadedSettings(4, 100));
  addMovingFaces(tree, soup);
  for (int multithreaded : {0, 1, 0, 1}) {
    SCOPED_TRACE(multithreaded);
    tree.multithreaded = multithreaded;
    tree.build(nullptr, &threads);
    EXPECT_EQ(tree.slotCount(), multithreaded ? 4 : 1);
    EXPECT_EQ(mbTreeFaults(tree, soup), std::vector<std::string>());
  }
}
