/*
 * Tests a displaced triangle whose corners, normals and heights change between two times. The
 * Moving fixture holds a height evaluator, the triangle and a collector: a test sets the height
 * function, calls init, and compile then hands micro-triangles to the collector, where the test
 * picks them up by casting. A height function must be in place before init, because the grid size
 * read right after it already depends on the heights.
 */
#include "displacement/movingdisplacedtriangle.h"

#include <gtest/gtest.h>

#include <cmath>

#include "displacedtestdoubles.h"
#include "sobrane/raycastrecord.h"

using KUtils::Vector;

namespace {

// The face (0,0,0), (1,0,0), (0,1,0) moving by +x over [t0, t1], its normals turning from +z at
// t0 to +y at t1.
struct Moving {
  TestEvaluator evaluator;
  FaceOwner owner;
  MovingDisplacedTriangle triangle;
  TestCollector collector;

  void init(const int segments[3], float t0, float t1) {
    const Vector start[3] = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)};
    const Vector end[3] = {Vector(2, 0, 0), Vector(3, 0, 0), Vector(2, 1, 0)};
    const Vector up[3] = {Vector(0, 0, 1), Vector(0, 0, 1), Vector(0, 0, 1)};
    const Vector side[3] = {Vector(0, 1, 0), Vector(0, 1, 0), Vector(0, 1, 0)};
    triangle.init(&evaluator, segments, start, up, end, side, t0, t1, 0, &owner, 13);
  }
  // Releases in the destructor body, while the collector is still alive: as the last member it is
  // destroyed before the triangle. This also runs for triangles that were never compiled.
  ~Moving() { triangle.releaseCompiled(&collector, 0); }
};

}  // namespace

TEST(MovingDisplacedTriangle, CornersOfMicroTrianglesPassThroughTheDisplacedPointsAtBothEnds) {
  const int segments[3] = {2, 2, 2};
  Moving moving;
  moving.evaluator.height = [](const Vector&, float time) { return 1.0f + time; };  // 1.5 at t0, 2 at t1
  moving.init(segments, 0.5f, 1.0f);
  EXPECT_EQ(moving.triangle.gridSize(), 2);  // a nonzero constant is not flat for a moving face
  EXPECT_EQ(moving.evaluator.faces[0], 3);
  // Two segments on each side cut the face into 2 * 2 = 4 micro-triangles, and compile returns
  // their size in bytes.
  EXPECT_EQ(moving.triangle.compile(&moving.collector, 0), 4 * static_cast<int>(sizeof(MovingMicroTriangle)));
  const auto* micro = static_cast<MovingMicroTriangle*>(moving.collector.added[0].primitive);
  EXPECT_EQ(micro->t0, 0.5f);
  EXPECT_EQ(micro->t1, 1.0f);
  // Corner 0 is grid point (0, 0): the face's corner 0 raised 1.5 along z at t0, 2 along y at t1.
  Vector at0[3], at1[3];
  micro->cornersAt(0.5f, at0);
  micro->cornersAt(1.0f, at1);
  expectVector(at0[0], Vector(0, 0, 1.5f));
  expectVector(at1[0], Vector(2, 2, 0));
  // Every corner stays inside the face's moving box at both ends.
  KUtils::MovingBox box;
  moving.triangle.getBBox(box);
  for (const auto& added : moving.collector.added) {
    const auto* m = static_cast<MovingMicroTriangle*>(added.primitive);
    for (float t : {0.5f, 1.0f}) {
      Vector c[3];
      m->cornersAt(t, c);
      const KUtils::Box at = box.at(t);
      for (const Vector& p : c)
        for (int axis = 0; axis < 3; axis++) {
          EXPECT_GE(p[axis], at.pmin[axis] - 1e-5f);
          EXPECT_LE(p[axis], at.pmax[axis] + 1e-5f);
        }
    }
  }
}

TEST(MovingDisplacedTriangle, AnIntervalWithoutLengthKeepsTheFaceWhereItStarts) {
  const int segments[3] = {1, 1, 1};
  Moving moving;
  moving.evaluator.height = [](const Vector&, float) { return 1.0f; };
  moving.init(segments, 0.5f, 0.5f);
  // With t1 - t0 = 0, dividing the movement by the interval would give infinities or NaN. The
  // velocities must be zero instead, and the end corners and normals have no effect.
  for (int k = 0; k < 3; k++) {
    expectVector(moving.triangle.cornerVelocity[k], Vector(0, 0, 0));
    expectVector(moving.triangle.normalVelocity[k], Vector(0, 0, 0));
  }
  expectVector(moving.triangle.cornerBase[1], Vector(1, 0, 0));
  moving.triangle.compile(&moving.collector, 0);
  const auto* micro = static_cast<MovingMicroTriangle*>(moving.collector.added[0].primitive);
  expectVector(micro->vel[1], Vector(0, 0, 0));
  // Corner 1 at (1, 0, 0) is raised by 1 along its start normal +z.
  expectVector(micro->b[1], Vector(1, 0, 1));
}

TEST(MovingDisplacedTriangle, IsFlatOnlyNearZeroAndSkipsByTheStartHeights) {
  const int segments[3] = {4, 4, 4};
  Moving zero;
  zero.init(segments, 0.0f, 1.0f);
  EXPECT_EQ(zero.triangle.gridSize(), 1);

  Moving rising;
  rising.evaluator.height = [](const Vector&, float time) { return 5.0f * time; };
  rising.evaluator.water = 1.0f;  // above every height at t0, below every one at t1
  rising.init(segments, 0.0f, 1.0f);
  EXPECT_EQ(rising.triangle.gridSize(), 4);
  EXPECT_FLOAT_EQ(rising.triangle.maxHeight, 5.0f + 6e-5f);
  // All heights at t0 are 0, under the water at 1, so no micro-triangle is made although the
  // surface reaches 5 at t1. Ids are still reserved, once.
  EXPECT_EQ(rising.triangle.compile(&rising.collector, 0), 0);
  EXPECT_TRUE(rising.collector.added.empty());
  EXPECT_EQ(rising.collector.reserveCalls, 1);
}

TEST(MovingDisplacedTriangle, HitWeightsAreTheFacesAndTheNormalFollowsTheRayTime) {
  const int segments[3] = {2, 2, 2};
  Moving moving;
  moving.evaluator.height = [](const Vector&, float) { return 0.25f; };
  moving.init(segments, 0.0f, 1.0f);
  moving.triangle.compile(&moving.collector, 0);
  auto* micro = static_cast<MovingMicroTriangle*>(moving.collector.added[0].primitive);  // offset 0
  KUtils::RaycastRecord rc{};
  rc.hit.primitive = micro;
  rc.hit.id = micro->id;
  // All the weight is on corner 0 of the first micro-triangle, which is also corner 0 of the face.
  rc.hit.bary[0] = 1.0f;
  rc.time = 0.5f;
  float b[3];
  moving.triangle.getBaseBary(b, &rc);
  EXPECT_FLOAT_EQ(b[0], 1.0f);
  EXPECT_FLOAT_EQ(b[1], 0.0f);
  Vector n;
  moving.triangle.getNormal(&n, &rc);
  expectVector(n, Vector(0, 0, 4e-4f), 1e-9f);  // constant height: 4 T1 x T2 along the smooth normal
}
