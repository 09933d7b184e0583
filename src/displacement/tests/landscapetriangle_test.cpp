/*
 * Checks how a displaced face is bounded, boxed, split, hit and shaded, both standing still and
 * moving. A test builds a grid from a sampler with known heights and then lays a face on it. That
 * order matters: the face takes its height range from the finished tree and its footprint points
 * to one of the tree's nodes, so the grid must also outlive the face. Where normals are read after
 * a hit, intersect has to succeed first, because it fills the record that getGNormal and getNormal
 * work from.
 */
#include "displacement/landscapetriangle.h"

#include <gtest/gtest.h>

#include <cmath>

#include "displacement/tests/landscapetestfaces.h"
#include "displacement/tests/landscapetestsamplers.h"
#include "sobrane/box.h"
#include "sobrane/movingbox.h"

using KUtils::Box;
using KUtils::MovingBox;
using KUtils::Vector;

namespace {

// One full sine and cosine period per tile, with values from 0 to 1. The heights therefore join
// without a step where one tile ends and the next begins.
float hills(float u, float v) { return 0.5f + 0.5f * std::sin(6.2831853f * u) * std::cos(6.2831853f * v); }

}  // namespace

TEST(LandscapeTriangle, FaceInsideOneCellTakesThatLeafAndItsWidenedRange) {
  FunctionSampler sampler(hills);
  for (int tight : {0, 1}) {
    LandscapeGrid grid;
    // Resolution 5 counts grid points, so the tile has N = 4 cells a side. A face inside a single
    // cell must end at the same leaf with and without tight bounds.
    makeGrid(grid, &sampler, 5, 3.0f, 1.0f, tight);
    // Cell (1, 2) of N = 4 spans u in [0.25, 0.5] and v in [0.5, 0.75].
    const float u[3] = {0.3f, 0.45f, 0.3f}, v[3] = {0.55f, 0.55f, 0.7f};
    LandscapeTriangle t;
    makeFace(t, grid, u, v);
    const LandscapeFootprint& f = t.footprint;
    ASSERT_NE(f.node, nullptr);
    EXPECT_EQ(f.node->leaf, 1) << "tight " << tight;
    EXPECT_EQ(f.rect.x0, 1);
    EXPECT_EQ(f.rect.y0, 2);
    EXPECT_EQ(f.rect.x1, 2);
    EXPECT_EQ(f.rect.y1, 3);
    const float lo = f.node->min, hi = f.node->max;
    // The leaf's range is widened by an absolute 1e-6 plus a relative part. The relative part
    // matters for large heights, where 1e-6 alone would fall below float precision: a maximum of 4
    // is raised by 5e-6.
    EXPECT_FLOAT_EQ(f.hMin, lo - 1e-6f - std::fabs(lo) * 1e-6f);
    EXPECT_FLOAT_EQ(f.hMax, hi + std::fabs(hi) * 1e-6f + 1e-6f);
    // Computing the bounds also rescales the stored texture coordinates by N: 0.45 * 4 = 1.8.
    EXPECT_FLOAT_EQ(f.texU[1], 1.8f);  // grid units
  }
}

TEST(LandscapeTriangle, FaceAcrossTheTileBorderIsBoundedOverBothTiles) {
  FunctionSampler sampler(hills);
  const float u[3] = {0.9f, 1.1f, 0.9f}, v[3] = {0.1f, 0.1f, 0.3f};
  LandscapeGrid loose;
  // Without tight bounds, a face that crosses u = 1 falls back to the root and the whole 8 by 8
  // rectangle, since no smaller node covers both sides of the border.
  makeGrid(loose, &sampler, 9, 2.0f, 0.0f, 0);
  LandscapeTriangle t;
  makeFace(t, loose, u, v);
  EXPECT_EQ(t.footprint.node, loose.root);
  EXPECT_EQ(t.footprint.rect.x1, 8);
  EXPECT_EQ(t.footprint.rect.y1, 8);
  EXPECT_FLOAT_EQ(t.footprint.hMin, loose.root->min - 1e-6f);
  EXPECT_FLOAT_EQ(t.footprint.hMax, loose.root->max + 1e-6f);

  LandscapeGrid tight;
  makeGrid(tight, &sampler, 9, 2.0f, 0.0f, 1);
  LandscapeTriangle u1;
  makeFace(u1, tight, u, v);
  EXPECT_EQ(u1.footprint.node, tight.root);
  // Every cell the footprint touches on either side of u = 1 lies inside the bounds, which stay
  // inside the whole grid's range.
  float lo = 1e20f, hi = -1e20f;
  // With N = 8 the face spans 7.2 to 8.8 along u and 0.8 to 2.4 along v. That touches columns 7
  // and 8, the latter wrapping to 0, and rows 0 to 2. The two bits of corner pick the four grid
  // points of a cell.
  for (int x : {7, 0})
    for (int y = 0; y <= 2; y++)
      for (int corner = 0; corner < 4; corner++) {
        const float h = tight.height(x + (corner & 1), y + (corner >> 1));
        lo = std::min(lo, h);
        hi = std::max(hi, h);
      }
  EXPECT_LE(u1.footprint.hMin, lo - 1e-6f);
  EXPECT_GE(u1.footprint.hMax, hi + 1e-6f);
  EXPECT_GE(u1.footprint.hMin, tight.root->min - 2e-6f - std::fabs(tight.root->min) * 1e-6f);
  // Strictly narrower than the root's range, otherwise tight bounds would bring nothing over the
  // loose ones for this face.
  EXPECT_LT(u1.footprint.hMax - u1.footprint.hMin, tight.root->max - tight.root->min);
}

TEST(LandscapeTriangle, MirroredMappingsKeepTheNormalsOnTheFaceSide) {
  const Vector corners[3] = {Vector(3, -2, 0), Vector(7, 1, 0), Vector(0, 4, 0)};
  const float u[3] = {0, 1, 0}, v[3] = {0, 0, 1};
  EXPECT_EQ(computeUVBasis(corners, u, v), 0);
  // Swapping u and v turns the sign of the texture area from +1 to -1 while the world corners stay
  // as they are, which is what makes the mapping mirrored.
  EXPECT_EQ(computeUVBasis(corners, v, u), 1);

  FunctionSampler sampler(hills);
  LandscapeGrid grid;
  makeGrid(grid, &sampler, 9, 0.5f, 0.0f);
  // The corners are passed explicitly so that the swap changes the mapping alone. Left to itself,
  // makeFace would derive them from the swapped coordinates and reverse the face's winding as
  // well.
  const Vector world[3] = {Vector(0, 0, 0), Vector(kTile, 0, 0), Vector(0, kTile, 0)};
  for (int mirrored : {0, 1}) {
    LandscapeTriangle t;
    makeFace(t, grid, mirrored ? v : u, mirrored ? u : v, nullptr, 0, world);
    EXPECT_EQ(t.footprint.mirrored, mirrored);
    KUtils::RaycastRecord rc = rayRecord(Vector(2.2f, 3.1f, 5.0f), Vector(0, 0, -1));
    ASSERT_EQ(t.intersect(&rc), 1);
    Vector g, n;
    t.getGNormal(&g, &rc);
    t.getNormal(&n, &rc);
    EXPECT_GT(g.z, 0.0f) << "mirrored " << mirrored;
    EXPECT_GT(n.z, 0.0f) << "mirrored " << mirrored;
  }
}

TEST(LandscapeTriangle, AFlatMapBoundsTightlyAndHasTheFaceNormal) {
  FunctionSampler sampler([](float, float) { return 0.25f; });
  LandscapeGrid grid;
  makeGrid(grid, &sampler, 9, 8.0f, -3.0f);
  // 0.25 * 8 - 3 = -1, so the surface lies below the face plane. The bounds may differ from it by
  // the widening, 2e-6 here, plus 1e-7 for rounding.
  const float h = 0.25f * 8.0f - 3.0f;
  const Vector world[3] = {Vector(0, 0, 0), Vector(4, 1, 2), Vector(-1, 5, 1)};
  const Vector faceNormal = (world[1] - world[0]) ^ (world[2] - world[0]);
  const float u[3] = {0.1f, 0.6f, 0.2f}, v[3] = {0.1f, 0.2f, 0.7f};
  LandscapeTriangle t;
  makeFace(t, grid, u, v, nullptr, 0, world, normalize(faceNormal));
  EXPECT_NEAR(t.footprint.hMin, h, 1e-6f * (1.0f + std::fabs(h)) + 1e-7f);
  EXPECT_NEAR(t.footprint.hMax, h, 1e-6f * (1.0f + std::fabs(h)) + 1e-7f);
  const Vector centre = (world[0] + world[1] + world[2]) / 3.0f;
  // Starts on the normal's side and points back through the centre, so it passes the undisplaced
  // plane before it meets the surface one unit behind it.
  KUtils::RaycastRecord rc = rayRecord(centre + faceNormal * 2.0f, -faceNormal);
  ASSERT_EQ(t.intersect(&rc), 1);
  Vector g;
  t.getGNormal(&g, &rc);
  EXPECT_NEAR((normalize(g) ^ normalize(faceNormal)).length(), 0.0f, 1e-5f);
  // The cross product above vanishes for opposite vectors too, so the sign of the dot product is
  // what proves the side.
  EXPECT_GT(g * faceNormal, 0.0f);
}

TEST(LandscapeTriangle, BoxAndSplitCoverThePrism) {
  FunctionSampler sampler(hills);
  LandscapeGrid grid;
  makeGrid(grid, &sampler, 9, 2.0f, 1.0f, 0);
  const float u[3] = {0.0f, 1.0f, 0.0f}, v[3] = {0.0f, 0.0f, 1.0f};
  LandscapeTriangle t;
  makeFace(t, grid, u, v);
  Box box;
  t.getBBox(box);
  EXPECT_FLOAT_EQ(box.pmin.z, t.footprint.hMin);
  EXPECT_FLOAT_EQ(box.pmax.z, t.footprint.hMax);
  EXPECT_FLOAT_EQ(box.pmax.x, kTile);
  Box below, above;
  t.splitBox(0, 0.0f, below, above);
  // Corners 0 and 2 lie on the plane x = 0: both halves hold them.
  EXPECT_FALSE(below.isEmpty());
  EXPECT_FALSE(above.isEmpty());
  // The lower half is flat in x but keeps its extent in y, because the edge from corner 0 to
  // corner 2 lies in the splitting plane. Dropping such a flat half would lose that edge.
  EXPECT_EQ(below.pmax.x, 0.0f);
  EXPECT_FLOAT_EQ(below.pmax.y, kTile);
  EXPECT_FLOAT_EQ(above.pmax.x, kTile);
  // A cut across the height leaves the full footprint on both sides, so the lower half still
  // reaches kTile in x.
  t.splitBox(2, t.footprint.hMin + 0.5f, below, above);
  EXPECT_FLOAT_EQ(below.pmin.z, t.footprint.hMin);
  EXPECT_FLOAT_EQ(above.pmax.z, t.footprint.hMax);
  EXPECT_FLOAT_EQ(below.pmax.x, kTile);
}

TEST(MovingLandscapeTriangle, MovesItsPrismAndHitsAsTheStillOneOfItsTime) {
  FunctionSampler sampler(hills);
  LandscapeGrid grid;
  makeGrid(grid, &sampler, 17, 1.0f, 0.0f);
  const float u[3] = {0.05f, 0.9f, 0.05f}, v[3] = {0.05f, 0.05f, 0.9f};
  LandscapeTriangle start;
  makeFace(start, grid, u, v, nullptr, 7);
  Vector endCorners[3], endNormals[3];
  for (int k = 0; k < 3; k++) {
    // The corners shift and the normals double in length, so at the end time a height h stands 2h
    // above a corner that has itself risen by 1.
    endCorners[k] = start.corners[k] + Vector(2.0f, 0.0f, 1.0f);
    endNormals[k] = Vector(0.0f, 0.0f, 2.0f);
  }
  MovingLandscapeTriangle moving;
  moving.init(start.corners, start.normals, endCorners, endNormals, 0.25f, 0.75f, nullptr, 7);
  // init takes positions, normals and times but no texture coordinates, so the footprint has to be
  // copied before the face is boxed or hit.
  moving.footprint = start.footprint;

  MovingBox box;
  moving.getBBox(box);
  EXPECT_EQ(box.t0, 0.25f);
  EXPECT_EQ(box.t1, 0.75f);
  const Box atEnd = box.at(0.75f);
  // The largest start corner x is 9, plus the shift of 2, gives 11. In z the corner's rise of 1
  // adds to the top height scaled by the normal's length of 2.
  EXPECT_NEAR(atEnd.pmax.x, kTile * 0.9f + 2.0f, 1e-4f);
  EXPECT_NEAR(atEnd.pmax.z, 1.0f + 2.0f * start.footprint.hMax, 1e-4f);
  MovingBox below, above;
  moving.splitBox(0, 3.0f, below, above);
  EXPECT_EQ(below.box[0].pmax.x, 3.0f);
  EXPECT_EQ(above.box[0].pmin.x, 3.0f);
  EXPECT_EQ(below.t0, 0.25f);
  // Axis 4 cuts by velocity instead of position. The empty upper half is recognised by its start
  // time of 1e20, while the lower half keeps the prism.
  moving.splitBox(4, 100.0f, below, above);
  EXPECT_EQ(above.t0, 1e20f);  // no velocity reaches 100
  EXPECT_FALSE(below.box[0].isEmpty());

  const Vector origin(4.0f, 3.0f, 6.0f), down(0.0f, 0.0f, -1.0f);
  // At time 0.25 the moving face stands exactly where start does, so distance, cell id and
  // geometric normal must agree.
  KUtils::RaycastRecord still = rayRecord(origin, down), atStart = rayRecord(origin, down, 0.25f);
  ASSERT_EQ(start.intersect(&still), 1);
  ASSERT_EQ(moving.intersect(&atStart), 1);
  EXPECT_NEAR(atStart.hit.distance, still.hit.distance, 1e-4);
  EXPECT_EQ(atStart.hit.primitive, &moving);
  EXPECT_EQ(atStart.hit.id, still.hit.id);
  Vector g0, g1;
  start.getGNormal(&g0, &still);
  moving.getGNormal(&g1, &atStart);
  EXPECT_NEAR((g0 - g1).length(), 0.0f, 1e-4f * g0.length());
  // Just past the end of the interval. At the end pose the ray would still pass over the face, as
  // (4, 3) less the shift of 2 is (2, 3), inside the start triangle. The miss therefore comes from
  // the time alone.
  KUtils::RaycastRecord late = rayRecord(origin, down, 0.751f);
  EXPECT_EQ(moving.intersect(&late), 0);
}

TEST(MovingLandscapeTriangle, AnIntervalWithoutLengthStandsStill) {
  const Vector a[3] = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)};
  const Vector b[3] = {Vector(5, 0, 0), Vector(6, 0, 0), Vector(5, 1, 0)};
  const Vector n[3] = {Vector(0, 0, 1), Vector(0, 0, 1), Vector(0, 0, 1)};
  MovingLandscapeTriangle t;
  // Start and end times coincide, so a plain division of the corner shift of 5 by the duration
  // would give an infinite velocity. The face must keep its start corners instead.
  t.init(a, n, b, n, 0.5f, 0.5f, nullptr, 0);
  LandscapeTriangle still;
  t.atTime(still, 0.5f);
  for (int k = 0; k < 3; k++) {
    EXPECT_TRUE(std::isfinite(t.cornerVelocity[k].x));
    EXPECT_EQ(still.corners[k].x, a[k].x);
  }
}

TEST(LandscapeTriangle, AZeroInterpolatedNormalLeavesTheTangentsUnprojected) {
  FunctionSampler sampler(hills);
  LandscapeGrid grid;
  makeGrid(grid, &sampler, 9, 1.0f, 0.0f);
  const float u[3] = {0, 1, 0}, v[3] = {0, 0, 1};
  LandscapeTriangle t;
  makeFace(t, grid, u, v, nullptr, 0, nullptr, Vector(0.0f, 0.0f, 0.0f));
  KUtils::RaycastRecord rc = rayRecord(Vector(3, 2, 5), Vector(0, 0, -1));
  // The record is filled by hand instead of by intersect. extra[1] carries the cell and its
  // triangle, here cell (2, 1), in the layout the walk writes.
  rc.hit.extra[0] = Vector(0.25f, 0.5f, 0.0f);
  rc.hit.extra[1] = Vector(2.0f, 1.0f, 0.0f);
  Vector n;
  t.getNormal(&n, &rc);
  // The tangents kTile x and kTile y per tile, over a grid unit: their cross product.
  EXPECT_NEAR(n.x, 0.0f, 1e-6f);
  EXPECT_NEAR(n.y, 0.0f, 1e-6f);
  // 10 / 8 = 1.25 per grid unit, so z is 1.25 * 1.25 = 1.5625. The slope of the heights adds
  // nothing, since it acts along a normal of zero length, and the result is not normalised.
  EXPECT_NEAR(n.z, (kTile / 8) * (kTile / 8), 1e-4f);
}
