#include "displacement/displacedtriangle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "displacedtestdoubles.h"
#include "displacement/displacedgrid.h"
#include "displacement/displacementpools.h"
#include "sobrane/raycastrecord.h"

using KUtils::Box;
using KUtils::Vector;

namespace {

// A whole face with upward unit normals, owned by owner as face 2.
struct Face {
  TestEvaluator evaluator;
  FaceOwner owner;
  DisplacedTriangle triangle;
  TestCollector collector;

  Face(const Vector a, const Vector b, const Vector c) {
    const Vector corners[3] = {a, b, c};
    const Vector up[3] = {Vector(0, 0, 1), Vector(0, 0, 1), Vector(0, 0, 1)};
    triangle.initStatic(&evaluator, corners, up, 0, &owner, 12);
  }
  ~Face() { triangle.releaseCompiled(&collector, 0); }

  std::vector<DisplacedTriangleLeaf*> leaves() const {
    std::vector<DisplacedTriangleLeaf*> out;
    for (DisplacedTriangleLeaf* leaf = triangle.leavesHead; leaf; leaf = leaf->next) out.push_back(leaf);
    return out;
  }
  int inners() const {
    int n = 0;
    for (DisplacedTriangle* inner = triangle.innersHead; inner; inner = inner->next) n++;
    return n;
  }
};

// A leaf of a whole face (0,0,0), (1,0,0), (0,1,0) with upward normals and the given segments.
struct Leaf {
  TestEvaluator evaluator;
  FaceOwner owner;
  DisplacedTriangle face;
  DisplacedTriangleLeaf* leaf;
  TestCollector collector;

  explicit Leaf(const int segments[3], bool tight = true) {
    const Vector corners[3] = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)};
    const Vector up[3] = {Vector(0, 0, 1), Vector(0, 0, 1), Vector(0, 0, 1)};
    face.initStatic(&evaluator, corners, up, 0, &owner, 12);
    evaluator.tight = tight;
    evaluator.maxDisplacement = 1.0f;  // a mesh range that is not flat
    leaf = allocDisplacedTriangleLeaf(&face);
    static constexpr float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    init = [this, segments, corners, up]() { leaf->init(&evaluator, segments, corners, up, identity, 0, &face, 40); };
  }
  ~Leaf() {
    leaf->releaseCompiled(&collector, 0);
    face.releaseCompiled(&collector, 0);
  }
  std::function<void()> init;

  std::vector<int> microIds() const {
    std::vector<int> ids;
    for (const auto& a : collector.added) ids.push_back(a.id);
    return ids;
  }
};

KUtils::RaycastRecord hitOn(KUtils::GeometryGenerator* primitive, int id, float w1, float w2) {
  KUtils::RaycastRecord rc{};
  rc.hit.primitive = primitive;
  rc.hit.id = id;
  rc.hit.bary[0] = 1.0f - w1 - w2;
  rc.hit.bary[1] = w1;
  rc.hit.bary[2] = w2;
  return rc;
}

}  // namespace

TEST(EdgeLevel, IsTheSmallestPowerOfTwoCoveringTheSegments) {
  const int cases[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {16, 4}, {17, 5}, {512, 9}};
  for (const auto& c : cases) EXPECT_EQ(edgeLevel(c[0]), c[1]) << c[0];
}

TEST(DisplacedTriangle, EdgesOfAtMostSixteenSegmentsGiveOneLeafOfTheWholeFace) {
  Face face(Vector(0, 0, 0), Vector(10, 0, 0), Vector(0, 10, 0));  // 11, 15 and 11 segments
  face.evaluator.height = [](const Vector& p, float) { return p.x; };
  EXPECT_EQ(face.triangle.compile(&face.collector, 0), static_cast<int>(displacedChildBytes()));
  ASSERT_EQ(face.leaves().size(), 1u);
  const DisplacedTriangleLeaf* leaf = face.leaves()[0];
  expectVector(leaf->corners[1], Vector(10, 0, 0));
  EXPECT_EQ(leaf->baseBary[2][2], 1.0f);
  EXPECT_EQ(leaf->edgeLevels[1], 4);
  EXPECT_EQ(leaf->owner, &face.triangle);
  ASSERT_EQ(face.collector.added.size(), 1u);
  EXPECT_EQ(face.collector.added[0].id, face.triangle.firstChildId);
}

TEST(DisplacedTriangle, ALongestEdgeOfSeventeenSegmentsIsCutOnceAtItsMidpoint) {
  Face face(Vector(0, 0, 0), Vector(11.5f, 0, 0), Vector(0, 11.5f, 0));  // 12, 17, 12 segments
  EXPECT_EQ(face.triangle.compile(&face.collector, 0), 2 * static_cast<int>(displacedChildBytes()));
  const auto leaves = face.leaves();
  ASSERT_EQ(leaves.size(), 2u);
  // Newest first: the second half (m, b2, b0), then the first (b1, m, b0).
  const Vector m(5.75f, 5.75f, 0);
  expectVector(leaves[1]->corners[0], Vector(11.5f, 0, 0));
  expectVector(leaves[1]->corners[1], m);
  expectVector(leaves[1]->corners[2], Vector(0, 0, 0));
  expectVector(leaves[0]->corners[0], m);
  expectVector(leaves[0]->corners[1], Vector(0, 11.5f, 0));
  EXPECT_NEAR(leaves[0]->baseBary[0][1], 0.5f, 1e-6f);
  EXPECT_NEAR(leaves[0]->baseBary[0][2], 0.5f, 1e-6f);
  EXPECT_EQ(leaves[1]->id, face.triangle.firstChildId);
  EXPECT_EQ(leaves[0]->id, face.triangle.firstChildId + 1);
}

TEST(DisplacedTriangle, EqualLongestEdgesCutTheLowerOne) {
  Face face(Vector(-5, 0, 0), Vector(0, 20, 0), Vector(5, 0, 0));  // edges 0 and 1 alike, 21 segments
  face.triangle.compile(&face.collector, 0);
  const auto leaves = face.leaves();
  ASSERT_GE(leaves.size(), 2u);
  // The first half of edge 0 starts at corner 0 and ends at its midpoint, with corner 2 last.
  const DisplacedTriangleLeaf* first = leaves.back();
  expectVector(first->corners[0], Vector(-5, 0, 0));
  expectVector(first->corners[2], Vector(5, 0, 0));
}

TEST(DisplacedTriangle, OnlyEdgesThatNeedMoreThanSixteenSegmentsAreCut) {
  // Segments grow with an edge's extent along x only, as view-dependent counts may: the long
  // edges 1 and 2 need 11 segments, the short edge 0 needs 21. Only edge 0 is cut, so a neighbour
  // across edge 1 or 2, which keeps that edge whole, meets the same edge.
  Face face(Vector(0, 0, 0), Vector(2, 0, 0), Vector(1, 30, 0));
  face.evaluator.segments = [](const Vector& a, const Vector& b) {
    return static_cast<int>(std::floor(std::fabs(b.x - a.x) * 10.0f)) + 1;
  };
  face.triangle.compile(&face.collector, 0);
  const auto leaves = face.leaves();
  ASSERT_EQ(leaves.size(), 2u);
  expectVector(leaves[1]->corners[1], Vector(1, 0, 0));
  expectVector(leaves[0]->corners[0], Vector(1, 0, 0));
}

TEST(DisplacedTriangle, SixCutsDeepAnEdgeOf512SegmentsMakesAnInnerChild) {
  Face fine(Vector(0, 0, 0), Vector(1, 0, 0), Vector(0.5f, 0.866f, 0));
  fine.evaluator.edgeLength = 1.0f / 8192.0f;  // still above 512 segments after six cuts
  fine.triangle.compile(&fine.collector, 0);
  EXPECT_EQ(fine.leaves().size(), 0u);
  EXPECT_EQ(fine.inners(), 64);
  EXPECT_EQ(fine.triangle.innersHead->base, &fine.triangle);
  EXPECT_EQ(fine.triangle.innersHead->firstChildId, -1);

  Face coarser(Vector(0, 0, 0), Vector(1, 0, 0), Vector(0.5f, 0.866f, 0));
  coarser.evaluator.edgeLength = 1.0f / 600.0f;  // fewer than 512 segments after six cuts
  coarser.evaluator.tight = 0;
  coarser.triangle.compile(&coarser.collector, 0);
  EXPECT_EQ(coarser.inners(), 0);
  EXPECT_GT(coarser.leaves().size(), 64u);
  for (const DisplacedTriangleLeaf* leaf : coarser.leaves()) EXPECT_LE(leaf->gridSize(), 16);
}

TEST(DisplacedTriangle, EdgesTooShortForFloatsToCutEndInLeavesFarFromTheOrigin) {
  // Floats near 1e6 are 1/16 apart, near 1e7 1 apart: sub-edges stop shrinking while they still
  // ask for more than 16 segments (the last case first makes inner children).
  struct Case {
    float origin;
    float edgeLength;
  };
  for (const Case c : {Case{1e6f, 0.001f}, Case{1e7f, 0.05f}, Case{1e6f, 1e-5f}}) {
    SCOPED_TRACE(c.origin);
    Face far(Vector(c.origin, 0, 0), Vector(c.origin + 1, 0, 0), Vector(c.origin + 0.5f, 0.866f, 0));
    far.evaluator.edgeLength = c.edgeLength;
    far.evaluator.tight = 0;
    // Inner children compiled as rays would reach them, down to the last level.
    int leaves = 0, levels = 0;
    std::vector<DisplacedTriangle*> level = {&far.triangle}, compiled;
    while (!level.empty() && levels < 8) {
      std::vector<DisplacedTriangle*> below;
      for (DisplacedTriangle* triangle : level) {
        triangle->compile(&far.collector, 0);
        compiled.push_back(triangle);
        for (DisplacedTriangleLeaf* leaf = triangle->leavesHead; leaf; leaf = leaf->next, leaves++)
          EXPECT_LE(leaf->gridSize(), 16);
        for (DisplacedTriangle* inner = triangle->innersHead; inner; inner = inner->next) below.push_back(inner);
      }
      level.swap(below);
      levels++;
    }
    EXPECT_TRUE(level.empty());
    EXPECT_GT(leaves, 0);
    for (auto t = compiled.rbegin(); t != compiled.rend(); ++t) (*t)->releaseCompiled(&far.collector, 0);
  }
}

TEST(DisplacedTriangle, ReleaseThenCompileGivesTheSameChildrenTheSameIdsWithoutReserving) {
  Face face(Vector(0, 0, 0), Vector(40, 0, 0), Vector(0, 30, 0));
  const int bytes = face.triangle.compile(&face.collector, 0);
  std::vector<int> ids;
  for (const auto* leaf : face.leaves()) ids.push_back(leaf->id);
  const size_t children = ids.size();
  EXPECT_EQ(bytes, static_cast<int>(children * displacedChildBytes()));
  EXPECT_EQ(face.triangle.releaseCompiled(&face.collector, 0), bytes);
  EXPECT_EQ(face.collector.released.size(), children);
  EXPECT_EQ(face.triangle.leavesHead, nullptr);
  EXPECT_EQ(face.triangle.leavesTail, nullptr);
  EXPECT_EQ(face.triangle.compile(&face.collector, 0), bytes);
  std::vector<int> again;
  for (const auto* leaf : face.leaves()) again.push_back(leaf->id);
  EXPECT_EQ(again, ids);
  EXPECT_EQ(face.collector.reserveCalls, 1);
  // The run holds every child's id.
  EXPECT_EQ(*std::min_element(ids.begin(), ids.end()), face.triangle.firstChildId);
  EXPECT_EQ(*std::max_element(ids.begin(), ids.end()), face.triangle.firstChildId + static_cast<int>(children) - 1);
}

TEST(DisplacedTriangle, BoxIsThePrismOverTheMeshRange) {
  Face face(Vector(0, 0, 0), Vector(2, 0, 0), Vector(0, 2, 0));
  face.evaluator.minDisplacement = -1.0f;
  face.evaluator.maxDisplacement = 3.0f;
  Box box;
  face.triangle.getBBox(box);
  expectVector(box.pmin, Vector(0, 0, -1));
  expectVector(box.pmax, Vector(2, 2, 3));
}

TEST(DisplacedTriangle, SplitBoxCutsThePrismAtThePlane) {
  Face face(Vector(0, 0, 0), Vector(2, 0, 0), Vector(0, 2, 0));
  face.evaluator.maxDisplacement = 1.0f;
  Box below, above;
  // x = 1 crosses edges (0,1) at (1,0) and (1,2) at (1,1): both parts hold those crossings.
  face.triangle.splitBox(0, 1.0f, below, above);
  expectVector(below.pmin, Vector(0, 0, 0));
  expectVector(below.pmax, Vector(1, 2, 1));
  expectVector(above.pmin, Vector(1, 0, 0));
  expectVector(above.pmax, Vector(2, 1, 1));
  // A plane through corners 0 and 2 (x = 0) puts them in both parts.
  face.triangle.splitBox(0, 0.0f, below, above);
  expectVector(below.pmax, Vector(0, 2, 1));
  expectVector(above.pmin, Vector(0, 0, 0));
  // No point on the plane: the bounds on the axis are still the plane's position.
  face.triangle.splitBox(2, 0.5f, below, above);
  EXPECT_EQ(below.pmax.z, 0.5f);
  EXPECT_EQ(above.pmin.z, 0.5f);
  EXPECT_EQ(above.pmax.z, 1.0f);
}

TEST(DisplacedTriangleLeaf, WithoutTightBoundsTakesTheMeshRangeWidenedWithoutSampling) {
  const int segments[3] = {4, 4, 4};
  Leaf leaf(segments, false);
  leaf.evaluator.minDisplacement = -2.0f;
  leaf.evaluator.maxDisplacement = 3.0f;
  leaf.init();
  EXPECT_EQ(leaf.evaluator.evaluations, 0);
  EXPECT_EQ(leaf.evaluator.pushes, 0);
  EXPECT_FLOAT_EQ(leaf.leaf->minHeight, -2.0f - 3.0f * 1e-5f);
  EXPECT_FLOAT_EQ(leaf.leaf->maxHeight, 3.0f + 4.0f * 1e-5f);
  EXPECT_EQ(leaf.leaf->gridSize(), 4);
  Box box;
  leaf.leaf->getBBox(box);
  EXPECT_FLOAT_EQ(box.pmin.z, leaf.leaf->minHeight);
  EXPECT_FLOAT_EQ(box.pmax.z, leaf.leaf->maxHeight);
}

TEST(DisplacedTriangleLeaf, PresamplingAConstantMakesItFlat) {
  const int segments[3] = {4, 9, 2};
  Leaf leaf(segments);
  leaf.evaluator.height = [](const Vector&, float) { return 0.7f; };
  leaf.init();
  // 153 points; 12 of edge 0 and 14 of edge 2 lie between that edge's own samples and take two.
  EXPECT_EQ(leaf.evaluator.evaluations, 153 + 12 + 14);
  EXPECT_EQ(leaf.evaluator.pushes, 1);
  EXPECT_EQ(leaf.evaluator.pops, 1);
  for (uint8_t level : leaf.leaf->edgeLevels) EXPECT_EQ(level, 0);
  EXPECT_FLOAT_EQ(leaf.leaf->minHeight, 0.7f - 1.7f * 1e-5f);
  EXPECT_FLOAT_EQ(leaf.leaf->maxHeight, 0.7f + 1.7f * 1e-5f);
}

TEST(DisplacedTriangleLeaf, AGridOfOneSamplesTheThreeCorners) {
  const int segments[3] = {1, 1, 0};
  Leaf leaf(segments);
  leaf.evaluator.height = [](const Vector& p, float) { return p.x + 2.0f * p.y; };
  leaf.init();
  ASSERT_EQ(leaf.evaluator.evaluations, 3);
  expectVector(leaf.evaluator.evaluatedAt[0], Vector(0, 0, 0));
  expectVector(leaf.evaluator.evaluatedAt[1], Vector(1, 0, 0));
  expectVector(leaf.evaluator.evaluatedAt[2], Vector(0, 1, 0));
  EXPECT_EQ(leaf.evaluator.faces[0], 2);
  EXPECT_NEAR(leaf.leaf->minHeight, -1e-5f, 1e-9f);
  EXPECT_NEAR(leaf.leaf->maxHeight, 2.0f + 3e-5f, 1e-6f);
}

TEST(DisplacedTriangleLeaf, AnAbortStopsPresamplingButStillPopsTheTitle) {
  const int segments[3] = {4, 4, 4};
  Leaf early(segments);
  early.evaluator.abortAfter = 0;
  early.init();
  EXPECT_EQ(early.evaluator.evaluations, 0);
  EXPECT_EQ(early.evaluator.pops, 1);
  EXPECT_GT(early.leaf->minHeight, 9e19f);  // no row: an empty range, and a flat leaf
  EXPECT_LT(early.leaf->maxHeight, -9e19f);
  for (uint8_t level : early.leaf->edgeLevels) EXPECT_EQ(level, 0);

  Leaf later(segments);
  later.evaluator.abortAfter = 2;  // rows 0 and 1 only
  later.init();
  EXPECT_EQ(later.evaluator.evaluations, 5 + 4);
  EXPECT_EQ(later.evaluator.pushes, 1);
  EXPECT_EQ(later.evaluator.pops, 1);
}

TEST(DisplacedTriangleLeaf, GridOfOneMakesOneMicroTriangleAtOffsetZero) {
  const int segments[3] = {1, 1, 1};
  Leaf leaf(segments);
  leaf.evaluator.height = [](const Vector&, float) { return 0.5f; };
  leaf.init();
  EXPECT_EQ(leaf.leaf->compile(&leaf.collector, 0), static_cast<int>(sizeof(MicroTriangle)));
  ASSERT_EQ(leaf.collector.added.size(), 1u);
  const auto* micro = static_cast<MicroTriangle*>(leaf.collector.added[0].primitive);
  EXPECT_EQ(micro->id, leaf.leaf->firstMicroId);
  EXPECT_EQ(micro->owner, leaf.leaf);
  expectVector(micro->p[0], Vector(0, 0, 0.5f));
  expectVector(micro->p[1], Vector(1, 0, 0.5f));
  expectVector(micro->p[2], Vector(0, 1, 0.5f));
}

TEST(DisplacedTriangleLeaf, GridOfTwoEmitsItsOffsetsInRowOrder) {
  const int segments[3] = {2, 2, 2};
  Leaf leaf(segments);
  leaf.evaluator.height = [](const Vector& p, float) { return p.x; };
  leaf.init();
  EXPECT_EQ(leaf.leaf->compile(&leaf.collector, 0), 4 * static_cast<int>(sizeof(MicroTriangle)));
  const int first = leaf.leaf->firstMicroId;
  EXPECT_EQ(leaf.microIds(), (std::vector<int>{first, first + 5, first + 1, first + 2}));
  // Release, then compile again: the same ids, no second reservation.
  EXPECT_EQ(leaf.leaf->releaseCompiled(&leaf.collector, 0), 4 * static_cast<int>(sizeof(MicroTriangle)));
  EXPECT_EQ(leaf.leaf->microTriangles.head, nullptr);
  leaf.collector.added.clear();
  leaf.leaf->compile(&leaf.collector, 0);
  EXPECT_EQ(leaf.microIds(), (std::vector<int>{first, first + 5, first + 1, first + 2}));
  EXPECT_EQ(leaf.collector.reserveCalls, 1);
  EXPECT_EQ(leaf.collector.nextId - first, microIdRun(2));
}

TEST(DisplacedTriangleLeaf, TrianglesWhollyBelowTheWaterAreNotMade) {
  // Grid of two under h = x: the triangles' highest corners are at 0.5, 0.5, 1 and 0.5.
  struct Case {
    bool slope;
    float water;
    size_t made;
  };
  const Case cases[] = {{false, 0.4f, 4}, {false, 0.45f, 0}, {true, 0.5f, 4}, {true, 0.75f, 1}, {true, 1.5f, 0}};
  const int segments[3] = {2, 2, 2};
  for (const Case& c : cases) {
    Leaf leaf(segments, false);
    leaf.evaluator.height = [&](const Vector& p, float) { return c.slope ? p.x : 0.4f; };
    leaf.evaluator.water = c.water;
    leaf.init();
    EXPECT_EQ(leaf.leaf->compile(&leaf.collector, 0), static_cast<int>(c.made * sizeof(MicroTriangle))) << c.water;
    EXPECT_EQ(leaf.collector.added.size(), c.made) << c.water;
  }
}

TEST(DisplacedTriangleLeaf, AnAbortBeforeTheStartMakesNothing) {
  const int segments[3] = {4, 4, 4};
  Leaf leaf(segments, false);
  leaf.init();
  leaf.evaluator.abortAfter = 0;
  EXPECT_EQ(leaf.leaf->compile(&leaf.collector, 0), 0);
  EXPECT_TRUE(leaf.collector.added.empty());
  EXPECT_EQ(leaf.collector.reserveCalls, 0);
}

TEST(DisplacedTriangleLeaf, AnAbortDuringTheCompileStopsBeforeTheNextPointAndKeepsWhatWasMade) {
  // Grid of four: the compile polls once before it starts and before each point of rows 1 to 4
  // (11 polls in all); a row of f points makes 2f - 1 micro-triangles over the row below it, so
  // whole rows 1 to 4 make 7, 5, 3 and 1 from 5, 4, 3, 2 and 1 samples.
  struct Case {
    int abortAfter;
    int rows;  // of micro-triangles made, the last possibly in part
    int made;
    int evaluations;
  };
  const Case cases[] = {{1, 0, 0, 5},   {2, 1, 1, 6},    {4, 1, 5, 8},    {5, 1, 7, 9},
                        {7, 2, 10, 11}, {10, 3, 15, 14}, {11, 4, 16, 15}};
  const int segments[3] = {4, 4, 4};
  for (const Case& c : cases) {
    Leaf leaf(segments, false);
    leaf.init();
    leaf.evaluator.abortAfter = c.abortAfter;
    EXPECT_EQ(leaf.leaf->compile(&leaf.collector, 0), c.made * static_cast<int>(sizeof(MicroTriangle))) << c.abortAfter;
    EXPECT_EQ(static_cast<int>(leaf.collector.added.size()), c.made) << c.abortAfter;
    // Not a sample, nor a poll, once the flag is seen.
    EXPECT_EQ(leaf.evaluator.evaluations, c.evaluations) << c.abortAfter;
    EXPECT_EQ(leaf.evaluator.abortPolls, std::min(c.abortAfter + 1, 11)) << c.abortAfter;
    for (int id : leaf.microIds()) {
      const int offset = id - leaf.leaf->firstMicroId;
      EXPECT_LT(offset % 16 / 4, c.rows) << c.abortAfter << " " << offset;
    }
  }
}

TEST(DisplacedTriangleLeaf, EdgePointsOfALowerLevelLieOnTheCoarserEdgesLine) {
  const int segments[3] = {2, 4, 4};  // edge 0 at level 1 in a grid of 4
  Leaf leaf(segments, false);
  leaf.evaluator.height = [](const Vector& p, float) { return p.x * p.x + p.y; };
  leaf.init();
  const Vector a = leaf.leaf->sampleAt(0, 0.0f, 0.0f), b = leaf.leaf->sampleAt(0, 0.5f, 0.0f);
  EXPECT_FLOAT_EQ(leaf.leaf->sampleGrid(0, 1, 0, 4).z, 0.5f * (a.z + b.z));
  EXPECT_FLOAT_EQ(leaf.leaf->sampleGrid(0, 2, 0, 4).z, b.z);  // a sample of the coarser edge
  // Inside and on an edge of the grid's own level the samples are direct.
  EXPECT_FLOAT_EQ(leaf.leaf->sampleGrid(0, 1, 1, 4).z, leaf.leaf->sampleAt(0, 0.25f, 0.25f).z);
  EXPECT_FLOAT_EQ(leaf.leaf->sampleGrid(0, 0, 1, 4).z, 0.25f);
  float h;
  const Vector point = leaf.leaf->gridPoint(0, 1, 0, 4, &h);
  expectVector(point, Vector(0.25f, 0, 0.5f * 0.25f));
}

// The compile finds a row's blended points from its mask; each must be a point the per-point rule
// blends, for every mix of edge levels.
TEST(DisplacedGrid, RowMasksNameThePointsThatDoNotTakeTheDirectSample) {
  for (int mask = 0; mask < 125; mask++) {
    const uint8_t levels[3] = {static_cast<uint8_t>(mask % 5), static_cast<uint8_t>(mask / 5 % 5),
                               static_cast<uint8_t>(mask / 25)};
    const int g = 1 << std::max({levels[0], levels[1], levels[2]});
    for (int j = 0; j <= g; j++) {
      uint32_t expected = 0;
      for (int i = 0; i <= g - j; i++)
        if (!displacedgrid::takesDirectSample(levels, i, j, g)) expected |= 1u << i;
      EXPECT_EQ(displacedgrid::blendedRowPoints(levels, j, g), expected) << mask << " row " << j;
    }
  }
}

// A height that depends on the point and on both base weights, so that a point or base weight
// off by one rounding shows in the displaced corners.
class WavyHeight final : public DisplacementEvaluator {
public:
  Vector* evalDisplacement(Vector* out, int, int, float b1, float b2, const Vector& p) override {
    *out = Vector(0.0f, 0.0f, std::sin(3.1f * p.x - 1.7f * p.y + 0.9f * p.z) + 0.37f * b1 - 0.81f * b2);
    return out;
  }
  Vector* getSmoothNormal(Vector* out, KUtils::KeloContext*, int, float, float) override {
    *out = Vector(0.0f, 0.0f, 1.0f);
    return out;
  }
  float getWaterLevel(int) override { return -1e20f; }
  int getEdgeSegments(const Vector&, const Vector&) override { return 1; }
  int checkAbort() override { return 0; }
  void pushTitle(const char*) override {}
  void popTitle() override {}
  int useTightBounds() override { return 1; }
  float getMinDisplacement() override { return -2.0f; }
  float getMaxDisplacement() override { return 2.0f; }
};

// The compile works out four points of a row at once; every corner it makes must be exactly the
// grid point the leaf gives one at a time, for any mix of edge levels and a leaf of a part of its
// face.
TEST(DisplacedTriangleLeaf, CompiledCornersAreExactlyTheGridPoints) {
  const int cases[][3] = {{16, 16, 16}, {3, 16, 9}, {16, 4, 1}, {1, 2, 5}, {8, 8, 16}, {2, 2, 2}};
  const Vector corners[3] = {Vector(0.3f, -1.7f, 2.1f), Vector(4.1f, 0.2f, -0.9f), Vector(-1.3f, 3.3f, 0.7f)};
  const Vector normals[3] = {Vector(0.1f, 0.2f, 1.3f), Vector(-0.4f, 0.05f, 0.9f), Vector(0.3f, -0.6f, 1.1f)};
  const float baseBary[3][3] = {{0.5f, 0.25f, 0.25f}, {0.125f, 0.75f, 0.125f}, {0.3f, 0.1f, 0.6f}};
  WavyHeight evaluator;
  FaceOwner owner;
  DisplacedTriangle face;
  face.initStatic(&evaluator, corners, normals, 0, &owner, 12);
  for (const auto& segments : cases) {
    DisplacedTriangleLeaf* leaf = allocDisplacedTriangleLeaf(&face);
    leaf->init(&evaluator, segments, corners, normals, baseBary, 0, &face, 40);
    TestCollector collector;
    const int g = leaf->gridSize();
    leaf->compile(&collector, 0);
    ASSERT_EQ(static_cast<int>(collector.added.size()), g * g) << segments[1];
    for (MicroTriangle* micro = leaf->microTriangles.head; micro; micro = micro->next) {
      int x[3], y[3];
      const int offset = micro->id - leaf->firstMicroId;
      if (offset < g * g) {
        const int i = offset % g, r = offset / g;
        x[0] = i, y[0] = r, x[1] = i + 1, y[1] = r, x[2] = i, y[2] = r + 1;
      } else {
        const int i = (offset - g * g) % g, r = (offset - g * g) / g;
        x[0] = i, y[0] = r + 1, x[1] = i - 1, y[1] = r + 1, x[2] = i, y[2] = r;
      }
      for (int k = 0; k < 3; k++) {
        float height;
        const Vector expected = leaf->gridPoint(0, x[k], y[k], g, &height);
        EXPECT_EQ(micro->p[k].x, expected.x) << segments[1] << " " << offset << " " << k;
        EXPECT_EQ(micro->p[k].y, expected.y) << segments[1] << " " << offset << " " << k;
        EXPECT_EQ(micro->p[k].z, expected.z) << segments[1] << " " << offset << " " << k;
      }
    }
    leaf->releaseCompiled(&collector, 0);
    BlockPool::deleteObject(leaf, 1);
  }
}

TEST(DisplacedTriangleLeaf, LocatesAHitInItsGrid) {
  const int segments[3] = {4, 4, 4};
  Leaf leaf(segments, false);
  leaf.init();
  leaf.leaf->firstMicroId = 50;
  const int g = 4, r = 2, i = 1;
  float l[3];
  KUtils::RaycastRecord up = hitOn(nullptr, 50 + r * g + i, 0.0f, 0.0f);
  leaf.leaf->getLocalBary(l, &up);
  EXPECT_FLOAT_EQ(l[1], 0.25f);
  EXPECT_FLOAT_EQ(l[2], 0.5f);
  KUtils::RaycastRecord down = hitOn(nullptr, 50 + g * g + r * g + i, 0.0f, 0.0f);
  leaf.leaf->getLocalBary(l, &down);
  EXPECT_FLOAT_EQ(l[1], 0.25f);
  EXPECT_FLOAT_EQ(l[2], 0.75f);
  // The middle of a downward triangle.
  KUtils::RaycastRecord middle = hitOn(nullptr, 50 + g * g + i, 1.0f / 3, 1.0f / 3);
  leaf.leaf->getLocalBary(l, &middle);
  EXPECT_NEAR(l[1], (1 + 0 + 1) / 12.0f, 1e-6f);
  EXPECT_NEAR(l[2], (1 + 1 + 0) / 12.0f, 1e-6f);
  // A whole-face leaf's base weights are its local ones.
  float b[3];
  leaf.leaf->getBaseBary(b, &middle);
  leaf.leaf->getLocalBary(l, &middle);
  for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(b[k], l[k]);
  FaceOwner micro;
  micro.id = 61;
  EXPECT_EQ(leaf.leaf->getFaceIndex(&micro), 11);
}

TEST(DisplacedTriangleLeaf, AGridOfOneReturnsTheHitsWeights) {
  const int segments[3] = {1, 1, 1};
  Leaf leaf(segments, false);
  leaf.init();
  leaf.leaf->firstMicroId = 7;
  KUtils::RaycastRecord rc = hitOn(nullptr, 7, 0.2f, 0.3f);
  float l[3];
  leaf.leaf->getLocalBary(l, &rc);
  EXPECT_FLOAT_EQ(l[0], 0.5f);
  EXPECT_FLOAT_EQ(l[1], 0.2f);
  EXPECT_FLOAT_EQ(l[2], 0.3f);
}

TEST(DisplacedTriangleLeaf, ShadingNormalFollowsTheDisplacement) {
  const int segments[3] = {2, 2, 2};
  Leaf constant(segments);
  constant.evaluator.height = [](const Vector&, float) { return 0.3f; };
  constant.init();
  constant.leaf->compile(&constant.collector, 0);
  auto* micro = static_cast<MicroTriangle*>(constant.collector.added[0].primitive);
  KUtils::RaycastRecord rc = hitOn(micro, micro->id, 0.2f, 0.2f);
  Vector n, g;
  constant.leaf->getNormal(&n, &rc);
  // T1 = 0.01 (1, 0, 0), T2 = 0.01 (0, 1, 0) on the flat face: 4 T1 x T2.
  expectVector(n, Vector(0, 0, 4e-4f), 1e-9f);
  constant.leaf->getGNormal(&g, &rc);
  Vector expected;
  micro->getGNormal(&expected, &rc);
  expectVector(g, expected);

  // A slope h = s x tilts the normal to (-s, 0, 1) (times the same 4 T1 x T2).
  const int fine[3] = {1, 1, 1};
  Leaf slope(fine);
  slope.evaluator.height = [](const Vector& p, float) { return 0.5f * p.x; };
  slope.init();
  slope.leaf->compile(&slope.collector, 0);
  micro = static_cast<MicroTriangle*>(slope.collector.added[0].primitive);
  rc = hitOn(micro, micro->id, 0.3f, 0.3f);
  slope.leaf->getNormal(&n, &rc);
  EXPECT_NEAR(n.x / n.z, -0.5f, 1e-3f);
  EXPECT_NEAR(n.y, 0.0f, 1e-7f);
  EXPECT_GT(n.z, 0.0f);
}

TEST(DisplacedTriangleLeaf, AnEdgeAlongTheSmoothNormalFallsBackToTheGeometricNormal) {
  const int segments[3] = {1, 1, 1};
  Leaf leaf(segments);
  leaf.evaluator.smoothNormal = Vector(1, 0, 0);  // along edge 0
  leaf.init();
  leaf.leaf->compile(&leaf.collector, 0);
  auto* micro = static_cast<MicroTriangle*>(leaf.collector.added[0].primitive);
  KUtils::RaycastRecord rc = hitOn(micro, micro->id, 0.2f, 0.2f);
  Vector n;
  leaf.leaf->getNormal(&n, &rc);
  EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z));
  expectVector(n, Vector(0, 0, 1));
}

// Two faces on either side of the base edge (0,0,0)-(4,0,0), cut differently, under a height
// that is not linear and normals that turn along the edge: the micro-triangles of each face meet
// the other face's edge polyline at every one of their edge points, so no crack opens.
TEST(DisplacedTriangle, FacesOnBothSidesOfAnEdgeMeetWithoutCracks) {
  TestEvaluator evaluator;
  evaluator.edgeLength = 0.1f;
  evaluator.height = [](const Vector& p, float) { return 0.3f + 0.2f * std::sin(3.0f * p.x); };
  FaceOwner owner;
  const Vector shared[2] = {Vector(0, 0, 0), Vector(4, 0, 0)};
  const Vector sharedNormals[2] = {Vector(-0.3f, 0, 1), Vector(0.3f, 0, 1)};
  const Vector opposite[2] = {Vector(1, 3, 0), Vector(2.5f, -0.7f, 0)};
  DisplacedTriangle faces[2];
  const Vector cornersA[3] = {shared[0], shared[1], opposite[0]};
  const Vector normalsA[3] = {sharedNormals[0], sharedNormals[1], Vector(0, 0, 1)};
  const Vector cornersB[3] = {shared[1], shared[0], opposite[1]};
  const Vector normalsB[3] = {sharedNormals[1], sharedNormals[0], Vector(0, 0, 1)};
  faces[0].initStatic(&evaluator, cornersA, normalsA, 0, &owner, 10);
  faces[1].initStatic(&evaluator, cornersB, normalsB, 0, &owner, 11);
  TestCollector collector;
  std::vector<Vector> edgePoints[2];
  for (int f = 0; f < 2; f++) {
    faces[f].compile(&collector, 0);
    for (DisplacedTriangleLeaf* leaf = faces[f].leavesHead; leaf; leaf = leaf->next) {
      leaf->compile(&collector, 0);
      for (MicroTriangle* micro = leaf->microTriangles.head; micro; micro = micro->next)
        for (const Vector& p : micro->p)
          if (p.y == 0.0f) edgePoints[f].push_back(p);
    }
  }
  for (auto& points : edgePoints) {
    std::sort(points.begin(), points.end(), [](const Vector& a, const Vector& b) { return a.x < b.x; });
    ASSERT_GT(points.size(), 40u);
  }
  EXPECT_NEAR(edgePoints[0].front().x, -0.3f * 0.3f, 1e-6f);
  EXPECT_NEAR(edgePoints[0].back().x, 4.0f + 0.3f * (0.3f + 0.2f * std::sin(12.0f)), 1e-4f);
  for (int f = 0; f < 2; f++) {
    const std::vector<Vector>& line = edgePoints[1 - f];
    for (const Vector& p : edgePoints[f]) {
      auto after = std::lower_bound(line.begin(), line.end(), p.x, [](const Vector& a, float x) { return a.x < x; });
      if (after == line.end()) after--;
      const auto before = after == line.begin() ? after : after - 1;
      const float span = after->x - before->x;
      const float t = span > 0.0f ? (p.x - before->x) / span : 0.0f;
      const float z = before->z + (after->z - before->z) * t;
      EXPECT_NEAR(p.z, z, 1e-5f) << "face " << f << " at x " << p.x;
    }
  }
  for (DisplacedTriangle& face : faces) {
    for (DisplacedTriangleLeaf* leaf = face.leavesHead; leaf; leaf = leaf->next) leaf->releaseCompiled(&collector, 0);
    face.releaseCompiled(&collector, 0);
  }
}

