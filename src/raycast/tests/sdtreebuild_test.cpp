#include "raycast/sdtree.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/abortflag.h"
#include "foundation/winthreadmanager.h"
#include "testprogress.h"
#include "testscenes.h"
#include "testthreadmanager.h"
#include "treecheck.h"

using KUtils::Box;
using KUtils::Vector;

namespace {

const std::vector<TriangleCorners> kOneTriangle = {{{0, 0, 0, 1, 0, 0, 0, 1, 0}}};
// Apart along x, side by side in y, all in the plane z = 0.
const std::vector<TriangleCorners> kTwoApart = {{{0, 0, 0, 1, 0, 0, 0, 1, 0}}, {{3, 0, 0, 4, 0, 0, 3, 1, 0}}};

// A callback whose abort is an AbortFlag, as the renderer's log object keeps it; the flag is set
// at the nth setTotal, as an abort comes in while a build runs. Counts the getAbort calls.
class FlagProgress : public NullProgress, public AbortFlag {
public:
  explicit FlagProgress(int abortAtTotal) : abortAtTotal_(abortAtTotal) {}

  int getAbortCalls() const { return getAbortCalls_; }

  void setTotal(unsigned total) override {
    total_ = total;
    if (++totals_ == abortAtTotal_) setAborted(1);
  }
  unsigned getTotal() override { return total_; }
  int checkAbort() override { return aborted(); }
  int getAbort() override {
    getAbortCalls_++;
    return aborted();
  }
  void setAbort(int abort) override { setAborted(abort); }

private:
  int abortAtTotal_;
  std::atomic<unsigned> total_{0};
  std::atomic<int> totals_{0};
  std::atomic<int> getAbortCalls_{0};
};

SDTreeSettings threadedSettings(int slots, int handOffMinFaces) {
  SDTreeSettings settings;
  settings.buildSlots = slots;
  settings.handOffMinFaces = handOffMinFaces;
  settings.threadedMinFaces = 0;
  return settings;
}

// The tree takes the triangles, to be built on the calling thread, or with threaded by jobs.
void takeTriangles(SDTree& tree, const std::vector<TriangleCorners>& triangles, bool threaded) {
  addFaces(tree, triangles);
  tree.multithreaded = threaded;
}

// The tree over triangles built on the calling thread, or with threaded by jobs on threads.
void buildOver(SDTree& tree, const std::vector<TriangleCorners>& triangles, bool threaded,
               KUtils::ThreadManager* threads, int threadCount) {
  takeTriangles(tree, triangles, threaded);
  tree.build(nullptr, threads, threadCount);
}

void buildSingleThreaded(SDTree& tree, KUtils::ProgressCallback* progress) {
  tree.multithreaded = 0;
  tree.build(progress, nullptr, 1);
}

// Every line is one statistic; one block of 20000 elements in each store gives 1.37 MB:
// (20000 x 52 + 20 + 20000 x 16 + 20 + 20000 x 4 + 20) / 1048576.
std::vector<std::string> statisticsLines(int faces, int maxDepth, const char* averageDepth, int nodes,
                                         int treeFaces, int leaves, const char* averageFaces) {
  return {"SDTree statistics:\n",
          "Total number of faces stored: " + std::to_string(faces) + "\n",
          "Max tree depth: " + std::to_string(maxDepth) + "\n",
          std::string("Average tree depth: ") + averageDepth + "\n",
          "Number of tree nodes: " + std::to_string(nodes) + "\n",
          "Number of tree faces: " + std::to_string(treeFaces) + "\n",
          "Number of tree leafs: " + std::to_string(leaves) + "\n",
          std::string("Average faces/leaf: ") + averageFaces + "\n",
          "Memory usage: 1.37 MB\n"};
}

}  // namespace

TEST(SDTreeBuild, NoTrianglesLeaveTheRootNullAndLogNothing) {
  TestThreadManager threads(2);
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "threaded" : "single-threaded");
    SDTree tree;
    TestProgress progress;
    tree.multithreaded = threaded;
    tree.build(&progress, &threads, 2);
    EXPECT_EQ(tree.flatNodes(), nullptr);
    EXPECT_TRUE(progress.lines().empty());
    EXPECT_EQ(tree.stackEntries(), 0);
    EXPECT_EQ(tree.sceneBox.pmin.x, 1e20f);
  }
}

TEST(SDTreeBuild, StatisticsOfTheSmallestScenes) {
  // Single-threaded the root is at level 0 and depth 0; threaded at level 1 and depth 1, where
  // the leaf limit of 3 faces keeps two triangles in the root leaf.
  struct Case {
    const char* name;
    const std::vector<TriangleCorners>* triangles;
    bool threaded;
    std::vector<std::string> lines;
  } cases[] = {
      {"one triangle", &kOneTriangle, false, statisticsLines(1, 0, "0", 1, 2, 1, "2")},
      {"one triangle, threaded", &kOneTriangle, true, statisticsLines(1, 1, "1", 1, 2, 1, "2")},
      {"two triangles apart", &kTwoApart, false, statisticsLines(2, 1, "1", 3, 4, 2, "2")},
      {"two triangles apart, threaded", &kTwoApart, true, statisticsLines(2, 1, "1", 1, 3, 1, "3")},
  };
  TestThreadManager threads(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SDTree tree(threadedSettings(2, 1500));
    addFaces(tree, *c.triangles);
    TestProgress progress;
    tree.multithreaded = c.threaded;
    tree.build(&progress, &threads, 1);
    EXPECT_EQ(progress.textsAt(20000), c.lines);
    for (const TestProgress::Line& line : progress.lines()) {
      if (line.level != 20000) continue;
      EXPECT_EQ(line.indent, line.text == "SDTree statistics:\n" ? 0 : 1) << line.text;
    }
    EXPECT_TRUE(treeFaults(tree, *c.triangles).empty());
  }
}

TEST(SDTreeBuild, TraceLinesOfBothBuilds) {
  TestThreadManager threads(2);
  SDTree tree(threadedSettings(3, 1500));
  addFaces(tree, kTwoApart);
  TestProgress single;
  buildSingleThreaded(tree, &single);
  EXPECT_EQ(single.textsAt(30000),
            (std::vector<std::string>{"Initializing face build data.\n", "Preparing faces for intersection tests.\n"}));

  const std::vector<std::string> threadedLines = {
      "Allocating memory for build data of 2 faces (56 bytes, 0.0 MB).\n",
      "Initializing face build data.\n",
      "Creating 'done' event.\n",
      "Starting first thread.\n",
      "Waiting for thread completion.\n",
      "Releasing thread resources.\n",
      "Preparing faces for intersection tests.\n"};
  TestProgress first;
  tree.multithreaded = 1;
  tree.build(&first, &threads, 1);
  std::vector<std::string> expected = {"Creating and initializing 3 thread(s).\n"};
  expected.insert(expected.end(), threadedLines.begin(), threadedLines.end());
  EXPECT_EQ(first.textsAt(30000), expected);
  // The slots are made once, by the first threaded build.
  TestProgress second;
  tree.build(&second, &threads, 1);
  EXPECT_EQ(second.textsAt(30000), threadedLines);
}

TEST(SDTree, LeafFaceLimitGrowsFasterFromHalfTheMaximumLevel) {
  SDTree tree;
  tree.maxLevels = 60;
  tree.faceLevelCoeff = 2.0f;
  struct Case {
    int level;
    int limit;
  } cases[] = {{0, 1}, {1, 3}, {3, 7}, {29, 59}, {30, 61}, {31, 125}, {61, 3905}};
  for (const Case& c : cases) EXPECT_EQ(tree.leafFaceLimit(c.level), c.limit) << "level " << c.level;
  // maxLevels / 2 rounds toward zero: with 7 the second formula starts at level 4, 4 - 3 + 1 = 2.
  tree.maxLevels = 7;
  EXPECT_EQ(tree.leafFaceLimit(3), 7);
  EXPECT_EQ(tree.leafFaceLimit(4), 17);
  // The product is truncated toward zero.
  tree.faceLevelCoeff = 0.75f;
  EXPECT_EQ(tree.leafFaceLimit(3), 3);
}

TEST(SDTree, ChooseSplitByCostWithItsTieRules) {
  // On x with the other extents 1 and 1, half the surface of a cell of width w is 2w + 1.
  const Box wide(Vector(0, 0, 0), Vector(4, 1, 1));
  const Box rightHalf(Vector(2, 0.5f, 0.5f), Vector(4, 0.5f, 0.5f));
  // In a cube of side 2 every axis has the half surface 4w + 4.
  const Box cube(Vector(0, 0, 0), Vector(2, 2, 2));
  // x: half surface 6w + 8; y: 4w + 4; z is flat in the bounds.
  const Box tall(Vector(0, 0, 0), Vector(2, 4, 2));
  const Box upperPart(Vector(0, 1.5f, 1), Vector(2, 4, 1));
  struct Case {
    const char* name;
    Box cell;
    Box bounds;
    int low[3];
    int high[3];
    int count;
    SDTreeSplit expected;
  } cases[] = {
      // Empty space below costs 2 x h(2) = 10; the middle 1 x h(1) + 1 x h(3) = 10 as well.
      {"the middle wins over an empty-space cut of equal cost", wide, rightHalf, {1, 0, 0}, {1, 0, 0}, 2,
       {0, 3.0f, 10.0, true}},
      // The middle costs 1 x h(1) + 2 x h(3) = 17.
      {"a cheaper empty-space cut wins", wide, rightHalf, {2, 0, 0}, {1, 0, 0}, 2, {0, 2.0f, 10.0, false}},
      // x and y cost 2 x 8 = 16 each, z 4 x 8 = 32.
      {"the later axis wins a tie of middles", cube, cube, {1, 1, 2}, {1, 1, 2}, 2, {1, 1.0f, 16.0, true}},
      // The x middle costs 2 x h(1) = 28; empty space below on y costs 2 x h(2.5) = 28 too.
      {"a later empty-space cut of equal cost loses", tall, upperPart, {1, 2, 2}, {1, 2, 2}, 2,
       {0, 1.0f, 28.0, true}},
      {"no axis with extent", cube, Box(Vector(1, 1, 1), Vector(1, 1, 1.0000005f)), {1, 1, 1}, {1, 1, 1}, 1,
       {-1, 0.0f, 1e36, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vector middle = c.bounds.pmax * 0.5f + c.bounds.pmin * 0.5f;
    SDTreeSplit split = SDTree::chooseSplit(c.cell, c.bounds, middle, c.low, c.high, c.count);
    EXPECT_EQ(split.axis, c.expected.axis);
    EXPECT_EQ(split.position, c.expected.position);
    EXPECT_DOUBLE_EQ(split.cost, c.expected.cost);
    EXPECT_EQ(split.middle, c.expected.middle);
  }
}

TEST(SDTree, SplitFaceBoxClipsTheTriangleAtThePlane) {
  const float corners[9] = {0, 0, 0, 2, 0, 0, 0, 2, 0};
  StaticTriangle triangle(nullptr, 1, corners);
  struct Case {
    const char* name;
    int axis;
    float position;
    Box below;
    Box above;
  } cases[] = {
      // Edges c0-c1 and c1-c2 cross x = 1 at (1, 0, 0) and (1, 1, 0).
      {"straddling", 0, 1.0f, Box(Vector(0, 0, 0), Vector(1, 2, 0)), Box(Vector(1, 0, 0), Vector(2, 1, 0))},
      // Corners on the plane grow both sides; no edge crosses.
      {"two corners on the plane", 0, 0.0f, Box(Vector(0, 0, 0), Vector(0, 2, 0)), Box(Vector(0, 0, 0), Vector(2, 2, 0))},
      {"all below", 1, 5.0f, Box(Vector(0, 0, 0), Vector(2, 2, 0)), Box()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Box below, above;
    SDTree::splitFaceBox(triangle, c.axis, c.position, below, above);
    for (int a = 0; a < 3; a++) {
      EXPECT_EQ(below.pmin[a], c.below.pmin[a]) << a;
      EXPECT_EQ(below.pmax[a], c.below.pmax[a]) << a;
      EXPECT_EQ(above.pmin[a], c.above.pmin[a]) << a;
      EXPECT_EQ(above.pmax[a], c.above.pmax[a]) << a;
    }
  }
}

// Far from the origin a crossing rounded to the nearest float can land inside the part it bounds
// by a large share of a small triangle; every point of each part must stay in its box, or a later
// split drops the triangle from a cell it reaches.
TEST(SDTree, SplitFaceBoxHoldsEveryPointOfEitherPart) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> spread(-0.3f, 0.3f);
  std::uniform_real_distribution<double> weight(0.0, 1.0);
  int outside = 0;
  for (float offset : {1.0f, 1e3f, 1e6f}) {
    for (int i = 0; i < 2000; i++) {
      Vector corner[3];
      for (Vector& c : corner)
        c = Vector(offset, -offset, 0.5f * offset) + Vector(spread(random), spread(random), spread(random));
      const int axis = i % 3;
      const float position = corner[0][axis] + (corner[1][axis] - corner[0][axis]) * static_cast<float>(weight(random));
      Box below, above;
      SDTree::splitFaceBox(corner, axis, position, below, above);
      for (int sample = 0; sample < 50; sample++) {
        double u = weight(random), v = weight(random);
        if (u + v > 1.0) u = 1.0 - u, v = 1.0 - v;
        double p[3];
        for (int a = 0; a < 3; a++)
          p[a] = corner[0][a] + (static_cast<double>(corner[1][a]) - corner[0][a]) * u +
                 (static_cast<double>(corner[2][a]) - corner[0][a]) * v;
        const double tolerance = 1e-9 * offset;  // the sample's own rounding
        for (const Box* part : {&below, &above}) {
          if (part == &below ? p[axis] > position : p[axis] < position) continue;
          for (int a = 0; a < 3; a++)
            if (a != axis && (p[a] < part->pmin[a] - tolerance || p[a] > part->pmax[a] + tolerance)) outside++;
        }
      }
    }
  }
  EXPECT_EQ(outside, 0);
}

// The clipping one branch at a time, as it reads in plain code: the build's clipping, which works
// on vector lanes, must give these boxes bit for bit, or trees and their hits would change.
void plainSplitFaceBox(const Vector corner[3], int axis, float position, Box& below, Box& above) {
  auto grow = [](Box& box, const Vector& p) {
    for (int a = 0; a < 3; a++) {
      box.pmin[a] = std::min(box.pmin[a], p[a]);
      box.pmax[a] = std::max(box.pmax[a], p[a]);
    }
  };
  below.init();
  above.init();
  float distance[3];
  for (int i = 0; i < 3; i++) {
    distance[i] = corner[i][axis] - position;
    if (distance[i] >= 0.0f) grow(above, corner[i]);
    if (distance[i] <= 0.0f) grow(below, corner[i]);
  }
  for (int start = 0; start < 3; start++) {
    const int end = (start + 1) % 3;
    if (static_cast<double>(distance[start]) * distance[end] >= 0.0) continue;
    const Vector& a = corner[start];
    const Vector& b = corner[end];
    const double t = std::clamp((static_cast<double>(position) - a[axis]) / (static_cast<double>(b[axis]) - a[axis]), 0.0, 1.0);
    Vector low, high;
    for (int k = 0; k < 3; k++) {
      const double crossing = a[k] + (static_cast<double>(b[k]) - a[k]) * t;
      const float nearest = static_cast<float>(crossing);
      low[k] = nearest > crossing ? std::nextafter(nearest, -INFINITY) : nearest;
      high[k] = nearest < crossing ? std::nextafter(nearest, INFINITY) : nearest;
    }
    low[axis] = position;
    high[axis] = position;
    for (Box* part : {&above, &below}) {
      grow(*part, low);
      grow(*part, high);
    }
  }
}

TEST(SDTree, SplitFaceBoxGivesThePlainClippingBitForBit) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> spread(-1.0f, 1.0f);
  std::uniform_real_distribution<float> weight(0.0f, 1.0f);
  std::uniform_int_distribution<int> special(0, 15);
  // Coordinates that the rounding and the comparisons treat apart: signed zeros, the smallest
  // floats, the largest, infinities and NaN.
  const float specials[] = {0.0f, -0.0f, 1e-45f, -1e-45f, 1.17549435e-38f, 3.4028235e38f, -3.4028235e38f,
                            INFINITY, -INFINITY, NAN, 1.0f, -1.0f};
  auto bits = [](float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
  };
  int different = 0;
  for (int i = 0; i < 200000; i++) {
    const float scale = i % 4 == 0 ? 1e-30f : i % 4 == 1 ? 1.0f : i % 4 == 2 ? 1e6f : 1e30f;
    Vector corner[3];
    for (Vector& c : corner)
      for (int a = 0; a < 3; a++)
        c[a] = special(random) == 0 ? specials[random() % std::size(specials)] : spread(random) * scale;
    const int axis = i % 3;
    // On a corner's coordinate now and then, else between two of them.
    const float position = i % 7 == 0 ? corner[i % 3][axis]
                                      : corner[0][axis] + (corner[1][axis] - corner[0][axis]) * weight(random);
    Box below, above, plainBelow, plainAbove;
    SDTree::splitFaceBox(corner, axis, position, below, above);
    plainSplitFaceBox(corner, axis, position, plainBelow, plainAbove);
    for (int a = 0; a < 3; a++)
      if (bits(below.pmin[a]) != bits(plainBelow.pmin[a]) || bits(below.pmax[a]) != bits(plainBelow.pmax[a]) ||
          bits(above.pmin[a]) != bits(plainAbove.pmin[a]) || bits(above.pmax[a]) != bits(plainAbove.pmax[a]))
        different++;
  }
  EXPECT_EQ(different, 0);
}

TEST(SDTreeBuild, TrianglesOnAndAcrossTheRootPlaneGoWhereTheirGeometryIs) {
  // Two clusters far apart along x put the root's middle plane at x = 5; the third triangle lies
  // in that plane, the fourth touches it with one corner from below, the fifth straddles it.
  const std::vector<TriangleCorners> triangles = {
      {{0, 0, 0, 1, 0, 0, 0, 1, 1}},   {{9, 0, 0, 10, 0, 0, 10, 1, 1}},  {{5, 0, 0, 5, 1, 0, 5, 0, 1}},
      {{3, 0, 0, 5, 0.5f, 0.5f, 3, 1, 1}}, {{4, 0, 0, 6, 0, 0, 4, 1, 1}},
  };
  SDTree tree;
  addFaces(tree, triangles);
  TestProgress progress;
  buildSingleThreaded(tree, &progress);
  ASSERT_NE(tree.flatNodes(), nullptr);
  const SDTreeFlatNode& root = tree.flatNodes()[0];
  ASSERT_EQ(root.word & 3, 0u);
  EXPECT_EQ(root.split, 5.0f);
  EXPECT_EQ(subtreeIds(tree, root.children()), (std::vector<int>{1, 3, 4, 5}));
  EXPECT_EQ(subtreeIds(tree, root.children() + 1), (std::vector<int>{2, 5}));
  // The straddling triangle became two records: the total grew by one at the root.
  EXPECT_GE(progress.total(), 6u);
  EXPECT_TRUE(treeFaults(tree, triangles).empty());
}

// The root's middle plane parts three far triangles from a wall whose faces start at x = 0, every
// other one at -0; the wall's node then cuts off the empty space before it at the first of those
// zeros that a walk over its records meets. On one thread its records come off the stack in
// reverse, the last face (-0) first; in a threaded build another job takes them in store order,
// the first face (+0) first.
TEST(SDTreeBuild, AWallStartingAtZeroIsCutAtTheZeroItsRecordsMeetFirst) {
  std::vector<TriangleCorners> triangles;
  for (int i = 0; i < 20; i++) {
    const float x = i % 2 ? -0.0f : 0.0f;
    const float y = static_cast<float>(i % 5);
    const float z = static_cast<float>(i / 5);
    triangles.push_back({{x, y, z, 1, y + 0.5f, z, 0.5f, y, z + 0.5f}});
  }
  for (int i = 0; i < 3; i++) triangles.push_back({{-50, 0, 0, -49, 1, 0, -49.5f, 0, 1}});
  TestThreadManager threads(2);
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "threaded" : "single-threaded");
    SDTree tree(threadedSettings(2, 0));
    buildOver(tree, triangles, threaded, &threads, 1);
    std::vector<float> cuts;
    visitFlat(tree, 0, [&cuts](const SDTreeFlatNode& node) {
      if (!node.isLeaf() && node.axis() == 0 && node.split == 0.0f) cuts.push_back(node.split);
    });
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_EQ(std::signbit(cuts[0]), !threaded);
    EXPECT_TRUE(treeFaults(tree, triangles).empty());
  }
}

// Copies of one triangle, in every corner order, beside a cloud of others: no plane parts the
// copies, so the node that is left with them alone is one leaf instead of a subtree that lists
// every copy in each of its cells.
TEST(SDTreeBuild, CopiesOfOneTriangleShareOneLeaf) {
  std::vector<TriangleCorners> triangles = randomSoup(60, 3, 6.0f, 1.0f);
  const int firstCopy = static_cast<int>(triangles.size()) + 1;
  const int copies = 300;
  const int orders[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
  const float corners[3][3] = {{19, -1, -0.5f}, {22, 0, 0.5f}, {20, 3, 1}};
  for (int i = 0; i < copies; i++) {
    TriangleCorners copy;
    for (int k = 0; k < 3; k++) std::copy(corners[orders[i % 6][k]], corners[orders[i % 6][k]] + 3, copy.c + 3 * k);
    triangles.push_back(copy);
  }
  TestThreadManager threads(2);
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "threaded" : "single-threaded");
    SDTree tree(threadedSettings(2, 0));
    buildOver(tree, triangles, threaded, &threads, 1);
    int leavesWithCopies = 0;
    visitFlat(tree, 0, [&](const SDTreeFlatNode& node) {
      if (!node.isLeaf()) return;
      int listed = 0;
      for (const StaticTriangle* face : leafFaces(tree, node)) listed += face->id >= firstCopy;
      if (listed == 0) return;
      leavesWithCopies++;
      EXPECT_EQ(listed, copies);
    });
    EXPECT_EQ(leavesWithCopies, 1);
    EXPECT_TRUE(treeFaults(tree, triangles).empty());
  }
}

TEST(SDTreeBuild, NodesAtTheMaximumLevelAreNeverSplit) {
  // With a leaf limit of 1 everywhere, only the duplication test stops the split of the nodes at
  // level maxLevels = 1; without it their children at level 2 would be leaves.
  const std::vector<TriangleCorners> soup = randomSoup(200, 11, 5.0f, 1.0f);
  SDTree tree;
  addFaces(tree, soup);
  tree.maxLevels = 1;
  tree.faceLevelCoeff = 0.0f;
  buildSingleThreaded(tree, nullptr);
  EXPECT_GT(tree.statistics().leafCount(), 1);
  EXPECT_LE(tree.statistics().levelSum(), tree.statistics().leafCount());
  EXPECT_TRUE(treeFaults(tree, soup).empty());
}

TEST(SDTreeBuild, AnAxisWithoutExtentIsNeverSplit) {
  std::vector<TriangleCorners> flat = randomSoup(300, 5, 4.0f, 0.5f);
  for (TriangleCorners& triangle : flat) triangle.c[2] = triangle.c[5] = triangle.c[8] = 1.5f;
  SDTree tree;
  addFaces(tree, flat);
  buildSingleThreaded(tree, nullptr);
  visitFlat(tree, 0, [](const SDTreeFlatNode& node) {
    if (!node.isLeaf()) {
      EXPECT_NE(node.axis(), 2);
    }
  });
  EXPECT_GT(tree.statistics().leafCount(), 10);
}

TEST(SDTreeBuild, InvariantsHoldForRandomScenesBuiltEitherWay) {
  TestThreadManager threads(4);
  struct Case {
    const char* name;
    std::vector<TriangleCorners> triangles;
  } cases[] = {
      {"small soup", randomSoup(60, 1, 3.0f, 1.0f)},
      {"dense soup", randomSoup(400, 2, 4.0f, 1.5f)},
      {"sparse slivers", randomSoup(300, 3, 20.0f, 0.2f)},
      {"closed sphere", tessellatedSphere(10, 16, 2.0f, Vector(0.5f, -1.0f, 3.0f))},
  };
  for (const Case& c : cases) {
    for (bool threaded : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (threaded ? ", threaded" : ""));
      SDTree tree(threadedSettings(4, 16));
      buildOver(tree, c.triangles, threaded, &threads, 2);
      EXPECT_EQ(tree.faces.count, static_cast<int>(c.triangles.size()));
      EXPECT_EQ(tree.stackEntries(), 2 * tree.statistics().maxDepth() + 5);
      for (const std::string& fault : treeFaults(tree, c.triangles)) ADD_FAILURE() << fault;
    }
  }
}

TEST(SDTreeBuild, ThreadedBuildsGiveTheSameTreeWhateverTheThreadCount) {
  const std::vector<TriangleCorners> soup = randomSoup(3000, 21, 10.0f, 1.0f);
  std::string reference;
  struct Case {
    int slots;
    int workers;
  } cases[] = {{1, 1}, {2, 1}, {2, 2}, {3, 8}, {8, 8}, {16, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE("slots " + std::to_string(c.slots) + ", workers " + std::to_string(c.workers));
    TestThreadManager threads(c.workers);
    SDTree tree(threadedSettings(c.slots, 50));
    addFaces(tree, soup);
    tree.build(nullptr, &threads, 1);
    std::string shape = treeShape(tree);
    if (reference.empty()) reference = shape;
    EXPECT_EQ(shape, reference);
  }
  EXPECT_GT(reference.size(), 1000u);
}

// The flat copy's nodes, from the root, with their places in the array, and each leaf's groups:
// their place, faces and bounds, bit for bit. Equal texts are the same arrays where a ray reads.
std::string flatLayout(const SDTree& tree) {
  std::ostringstream text;
  text << std::hex;
  std::function<void(uint32_t)> walk = [&](uint32_t index) {
    const SDTreeFlatNode& node = tree.flatNodes()[index];
    uint32_t payload;
    std::memcpy(&payload, &node.split, sizeof payload);
    text << index << ":" << node.word << "," << payload << " ";
    if (!node.isLeaf()) {
      walk(node.children());
      walk(node.children() + 1);
      return;
    }
    const int groups = static_cast<int>((node.faceCount() + SDTreeLeafGroup::kLanes - 1) / SDTreeLeafGroup::kLanes);
    for (const StaticTriangle* face : leafFaces(tree, node)) text << face->id << " ";
    const float* bounds = tree.groupBounds() + SDTreeGroupBounds::kFloatsPerGroup * size_t{node.firstGroup()};
    for (int i = 0; i < SDTreeGroupBounds::kFloatsPerGroup * groups; i++) {
      uint32_t bits;
      std::memcpy(&bits, bounds + i, sizeof bits);
      text << bits << " ";
    }
  };
  if (tree.flatNodes()) walk(0);
  return text.str();
}

// The copy's subtrees go to threads in no set order, and the upper levels are copied beside them:
// each thread writes its own places, and the arrays are those that one thread writes.
TEST(SDTreeBuild, TheFlatCopyIsTheSameWhateverTheThreads) {
  const std::vector<TriangleCorners> soup = randomSoup(20000, 25, 10.0f, 1.0f);
  TestThreadManager one(1);
  SDTree reference(threadedSettings(1, 100));
  addFaces(reference, soup);
  reference.build(nullptr, &one, 1);
  const std::string layout = flatLayout(reference);
  // Deeper than the copy's upper levels, so that it has subtrees to share.
  EXPECT_GT(reference.statistics().maxDepth(), 12);
  TestThreadManager threads(8);
  for (int run = 0; run < 4; run++) {
    SCOPED_TRACE("run " + std::to_string(run));
    SDTree tree(threadedSettings(8, 100));
    addFaces(tree, soup);
    tree.build(nullptr, &threads, 1);
    EXPECT_EQ(flatLayout(tree), layout);
  }
}

// Threaded jobs take nodes and leaf entries from the stores ahead of need; the statistics still
// count the nodes and the entries (a leaf's faces and its end) made, and the memory is that of the
// node blocks that they fill one by one. With as many nodes to a block as the tree has, one block
// holds them: (20000 x 52 + 20 + 20000 x 4 + 20 + nodes x 16 + 20) / 1048576 MB.
TEST(SDTreeBuild, ThreadedBuildsCountTheNodesAndEntriesMadeAndTheNodeBlocks) {
  const std::vector<TriangleCorners> soup = randomSoup(3000, 24, 10.0f, 1.0f);
  TestThreadManager threads(4);
  for (int slots : {1, 2, 3, 8}) {
    SCOPED_TRACE("slots " + std::to_string(slots));
    SDTreeSettings settings = threadedSettings(slots, 50);
    SDTree tree(settings);
    addFaces(tree, soup);
    TestProgress progress;
    tree.build(&progress, &threads, 1);
    int made = 0;
    int entries = 0;
    visitFlat(tree, 0, [&made, &entries](const SDTreeFlatNode& node) {
      made += node.isNull() ? 0 : 1;
      if (!node.isNull() && node.isLeaf()) entries += static_cast<int>(node.faceCount()) + 1;
    });
    const std::vector<std::string> lines = progress.textsAt(20000);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[4], "Number of tree nodes: " + std::to_string(made) + "\n");
    EXPECT_EQ(lines[5], "Number of tree faces: " + std::to_string(entries) + "\n");

    settings.blockSize = made;
    SDTree exact(settings);
    exact.faces.blockSize = 20000;
    exact.leaves.blockSize = 20000;
    addFaces(exact, soup);
    TestProgress exactProgress;
    exact.build(&exactProgress, &threads, 1);
    const std::vector<std::string> exactLines = exactProgress.textsAt(20000);
    ASSERT_EQ(exactLines.size(), 9u);
    EXPECT_EQ(exactLines[4], lines[4]);
    char memory[64];
    std::snprintf(memory, sizeof memory, "Memory usage: %.2f MB\n",
                  (20000.0 * 52 + 20 + 20000.0 * 4 + 20 + made * 16.0 + 20) / 1048576.0);
    EXPECT_EQ(exactLines[8], memory);
  }
}

TEST(SDTreeBuild, TheSystemsThreadPoolBuildsTheSameTree) {
  const std::vector<TriangleCorners> soup = randomSoup(3000, 22, 10.0f, 1.0f);
  TestThreadManager threads(1);
  SDTree reference(threadedSettings(1, 50));
  addFaces(reference, soup);
  reference.build(nullptr, &threads, 1);

  KUtils::ThreadManager* pool = newThreadManager();
  ASSERT_NE(pool, nullptr);
  SDTree tree(threadedSettings(4, 50));
  addFaces(tree, soup);
  tree.build(nullptr, pool, 1);
  deleteThreadManager(pool);
  EXPECT_EQ(treeShape(tree), treeShape(reference));
}

// Large nodes share their passes among threads, also nested inside the build's jobs on the
// system's pool, and the faces' records are made on several threads; the tree is the one that
// one thread per node gives.
TEST(SDTreeBuild, NodesSharedAmongThreadsGiveTheSameTree) {
  const std::vector<TriangleCorners> soup = randomSoup(20000, 23, 10.0f, 1.0f);
  TestThreadManager threads(4);
  SDTree reference(threadedSettings(4, 100));
  addFaces(reference, soup);
  TestProgress referenceProgress;
  reference.build(&referenceProgress, &threads, 1);

  KUtils::ThreadManager* pool = newThreadManager();
  ASSERT_NE(pool, nullptr);
  for (KUtils::ThreadManager* manager : {static_cast<KUtils::ThreadManager*>(&threads), pool}) {
    SCOPED_TRACE(manager == pool ? "system pool" : "test threads");
    SDTreeSettings settings = threadedSettings(4, 100);
    settings.sharedNodeMinRecords = 1000;
    SDTree tree(settings);
    addFaces(tree, soup);
    TestProgress progress;
    tree.build(&progress, manager, 1);
    EXPECT_EQ(treeShape(tree), treeShape(reference));
    for (int axis = 0; axis < 3; axis++) {
      EXPECT_EQ(tree.sceneBox.pmin[axis], reference.sceneBox.pmin[axis]);
      EXPECT_EQ(tree.sceneBox.pmax[axis], reference.sceneBox.pmax[axis]);
    }
    // Records split across the plane raise the progress total as they do in one walk.
    EXPECT_EQ(progress.getTotal(), referenceProgress.getTotal());
  }
  deleteThreadManager(pool);
}

TEST(SDTreeBuild, AnAbortBeforeTheNodesLeavesAnEmptyTreeAndTheFacesAsAdded) {
  const std::vector<TriangleCorners> soup = randomSoup(12000, 4, 10.0f, 1.0f);
  SDTree tree;
  addFaces(tree, soup);
  TestProgress progress;
  progress.abortAtCheck(1);
  buildSingleThreaded(tree, &progress);
  EXPECT_EQ(tree.flatNodes(), nullptr);
  // Asked after every 5000 faces counted down to 0: 12000 faces are asked first after 2000.
  EXPECT_EQ(progress.checkAbortCalls(), 1);
  std::vector<std::string> lines = progress.textsAt(20000);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[2], "Max tree depth: 0\n");
  EXPECT_EQ(lines[3], "Average tree depth: 0\n");
  EXPECT_EQ(lines[6], "Number of tree leafs: 0\n");
  // The faces keep their corners as added.
  const StaticTriangle& last = tree.faces.last->elements[tree.faces.last->used - 1];
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(last.p[k].x, soup.back().corner(k).x);
    EXPECT_EQ(last.p[k].y, soup.back().corner(k).y);
    EXPECT_EQ(last.p[k].z, soup.back().corner(k).z);
  }
  EXPECT_EQ(tree.stackEntries(), 5);
}

TEST(SDTreeBuild, AnAbortDuringAThreadedBuildEndsEveryJobAndFreesTheSlots) {
  const std::vector<TriangleCorners> soup = randomSoup(20000, 8, 20.0f, 1.0f);
  TestThreadManager threads(4);
  SDTree fresh(threadedSettings(4, 100));
  addFaces(fresh, soup);
  fresh.build(nullptr, &threads, 1);

  SDTree tree(threadedSettings(4, 100));
  addFaces(tree, soup);
  TestProgress aborting;
  aborting.abortAtGetAbort(3000);
  tree.build(&aborting, &threads, 1);
  EXPECT_LT(tree.statistics().leafCount(), fresh.statistics().leafCount());

  // No slot stayed claimed: the next build has all of them and gives the whole tree.
  TestProgress progress;
  tree.build(&progress, &threads, 1);
  EXPECT_EQ(treeShape(tree), treeShape(fresh));
}

TEST(SDTreeBuild, AnAbortAskedWhileWaitingStopsTheJobs) {
  TestThreadManager threads(2);
  SDTree tree(threadedSettings(2, 100));
  addFaces(tree, randomSoup(4000, 9, 10.0f, 1.0f));
  TestProgress progress;
  // The walk over the faces asks once; the second question comes from the waiting thread, while
  // the jobs are held up by slow answers.
  progress.abortAtCheck(2);
  progress.delayGetAbort(std::chrono::milliseconds(2));
  tree.build(&progress, &threads, 1);
  EXPECT_GE(progress.checkAbortCalls(), 2);
  EXPECT_EQ(progress.getAbort(), 1);
}

// The walks read the flag at every record instead of calling getAbort, which is left to at most
// one call per node; a flag set between two nodes stops the build as getAbort's answer would.
TEST(SDTreeBuild, ACallbackWhoseAbortIsAFlagIsReadWithoutCallsAndStopsTheBuild) {
  const std::vector<TriangleCorners> soup = randomSoup(20000, 24, 20.0f, 1.0f);
  TestThreadManager threads(4);
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "threaded" : "single-threaded");
    SDTree fresh(threadedSettings(4, 100));
    takeTriangles(fresh, soup, threaded);
    TestProgress asking;
    fresh.build(&asking, &threads, 1);

    SDTree tree(threadedSettings(4, 100));
    takeTriangles(tree, soup, threaded);
    FlagProgress unset(0);
    tree.build(&unset, &threads, 1);
    EXPECT_EQ(treeShape(tree), treeShape(fresh));
    EXPECT_EQ(unset.getTotal(), asking.getTotal());
    EXPECT_LT(unset.getAbortCalls(), 2 * fresh.statistics().leafCount());
  }
  // The 40th total is the growth of a node some leaves down, on the building thread.
  SDTree tree(threadedSettings(4, 100));
  takeTriangles(tree, soup, false);
  FlagProgress aborting(40);
  tree.build(&aborting, &threads, 1);
  SDTree fresh(threadedSettings(4, 100));
  buildOver(fresh, soup, false, &threads, 1);
  EXPECT_EQ(aborting.getAbort(), 1);
  EXPECT_GT(tree.statistics().leafCount(), 0);
  EXPECT_LT(tree.statistics().leafCount(), fresh.statistics().leafCount());
}

TEST(SDTreeBuild, AnAllocationFailureInAWorkerIsThrownOnTheCallingThreadAfterTheWait) {
  const std::vector<TriangleCorners> soup = randomSoup(20000, 12, 20.0f, 1.0f);
  TestThreadManager threads(4);
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "threaded" : "single-threaded");
    SDTree tree(threadedSettings(4, 100));
    takeTriangles(tree, soup, threaded);
    TestProgress failing;
    if (threaded)
      failing.failAllocationOnWorker(2000);
    else
      failing.failAllocationOnCaller(2000);
    std::string thrown;
    try {
      tree.build(&failing, &threads, 1);
    } catch (const char* text) {
      thrown = text;
    }
    EXPECT_EQ(thrown, failing.failureText());
    EXPECT_EQ(thrown.rfind("Memory allocation failure; ", 0), 0u) << thrown;
    EXPECT_EQ(tree.root, nullptr);
    EXPECT_EQ(tree.nodes.count, 0);
    EXPECT_EQ(tree.leaves.count, 0);
    EXPECT_EQ(tree.statistics().leafCount(), 0);

    // The faces kept their corners and every slot is free again.
    tree.build(nullptr, &threads, 1);
    SDTree fresh(threadedSettings(4, 100));
    buildOver(fresh, soup, threaded, &threads, 1);
    EXPECT_EQ(treeShape(tree), treeShape(fresh));
  }
}
