/*
 * Checks the walk of rays through the cells of the height grid, by comparing hits with heights
 * worked out by hand or with a brute-force search over the cells' triangles. Most tests send a ray
 * through whole faces, so that the prism, the tree and the cells take part together; two call a
 * cell or the tree directly to pin down ties and split lines. Faces point into the grid's tree, so
 * a grid is built before its faces and must outlive them. A record carries the nearest hit from
 * one face to the next and needs a fresh start for each ray.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "displacement/tests/landscapetestfaces.h"
#include "displacement/tests/landscapetestsamplers.h"

using KUtils::RaycastRecord;
using KUtils::Vector;

namespace {

// Two periods along u and one along v, with values from 0.1 to 0.9, so the pattern repeats across
// tile borders.
float bumps(float u, float v) { return 0.5f + 0.4f * std::sin(12.566371f * u) * std::cos(6.2831853f * v); }

// The two faces that cover the tile [0, 1]^2, world kTile (u, v, 0).
struct TileFaces {
  LandscapeTriangle faces[2];
  explicit TileFaces(const LandscapeGrid& grid, KUtils::GeometryGenerator* owner = nullptr) {
    // The faces share the diagonal u + v = 1 and both wind counter-clockwise, so their prisms meet
    // there without a gap and rise to the same side.
    const float u0[3] = {0, 1, 0}, v0[3] = {0, 0, 1}, u1[3] = {1, 1, 0}, v1[3] = {0, 1, 1};
    makeFace(faces[0], grid, u0, v0, owner, 0);
    makeFace(faces[1], grid, u1, v1, owner, 1);
  }
  int intersect(RaycastRecord& rc) {
    int hit = 0;
    // Both faces are tried even after a hit, because the second may be nearer. They share the
    // record, so the second face is measured against the distance the first one left there.
    for (LandscapeTriangle& f : faces) hit |= f.intersect(&rc);
    return hit;
  }
};

// The nearest distance along the ray to the piecewise-planar surface over grid points
// (i, j) -> kTile (i / N, j / N, H(i, j)), every cell cut along its (x + 1, y)-(x, y + 1) diagonal.
double bruteForce(const LandscapeGrid& grid, const Vector& o, const Vector& d) {
  // N cells have N + 1 grid points a side, so the indices passed to height run from 0 to N
  // inclusive.
  const int n = grid.size;
  auto at = [&](int i, int j) { return Vector(kTile * i / n, kTile * j / n, grid.height(i, j)); };
  double best = 1e30;
  auto triangle = [&](const Vector& a, const Vector& b, const Vector& c) {
    // Möller-Trumbore: solves for the two barycentric weights and the distance with cross
    // products. A determinant near zero means the ray runs parallel to the triangle, and dividing
    // by it would give no usable result.
    const Vector e1 = b - a, e2 = c - a, p = d ^ e2;
    const double det = e1 * p;
    if (std::fabs(det) < 1e-12) return;
    const Vector s = o - a;
    const double bu = (s * p) / det;
    const Vector q = s ^ e1;
    const double bv = (d * q) / det;
    const double t = (e2 * q) / det;
    // The small tolerance on the weights keeps a ray that meets a shared edge from slipping
    // between the two triangles. With no crossing at all, best stays at 1e30, which callers read
    // as a miss.
    if (bu >= -1e-5 && bv >= -1e-5 && bu + bv <= 1 + 1e-5 && t > 0 && t < best) best = t;
  };
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) {
      triangle(at(x, y), at(x + 1, y), at(x, y + 1));
      triangle(at(x + 1, y + 1), at(x, y + 1), at(x + 1, y));
    }
  return best;
}

}  // namespace

TEST(LandscapeWalk, ARayBesideThePrismFindsNothing) {
  FunctionSampler sampler(bumps);
  LandscapeGrid grid;
  makeGrid(grid, &sampler, 17, 1.0f, 0.0f);
  TileFaces tile(grid);
  RaycastRecord beside = rayRecord(Vector(-3, 5, 5), Vector(0, 0, -1));
  EXPECT_EQ(tile.intersect(beside), 0);
  // Crosses the tile seen from above, but at height 5 while the surface stays below 1, so the
  // height bounds alone must reject it.
  RaycastRecord above = rayRecord(Vector(-3, 5, 5), Vector(1, 0, 0));
  EXPECT_EQ(tile.intersect(above), 0);
}

TEST(LandscapeWalk, ARayAlongTheNormalsHitsTheCellUnderIt) {
  FunctionSampler sampler(bumps);
  LandscapeGrid grid;
  makeGrid(grid, &sampler, 9, 2.0f, 1.0f);
  TileFaces tile(grid);
  // Texture (0.3, 0.47): grid (2.4, 3.76) of N = 8, cell (2, 3), a + b above 1: triangle 1.
  RaycastRecord rc = rayRecord(Vector(3.0f, 4.7f, 10.0f), Vector(0, 0, -1));
  ASSERT_EQ(tile.intersect(rc), 1);
  // extra[1] holds the cell's x and y and which of its two triangles was hit. The id packs the
  // cell as x + N * y, here 2 + 8 * 3 = 26.
  EXPECT_EQ(rc.hit.extra[1].x, 2.0f);
  EXPECT_EQ(rc.hit.extra[1].y, 3.0f);
  EXPECT_EQ(rc.hit.extra[1].z, 1.0f);
  EXPECT_EQ(rc.hit.id, 2 + 8 * 3);
  const float h11 = grid.height(3, 4), h01 = grid.height(2, 4), h10 = grid.height(3, 3);
  // The plane of the upper right triangle, measured back from its corner (3, 4): 0.6 of a cell
  // along x and 0.24 along y.
  const float expected = h11 + (2.4f - 3.0f) * (h11 - h01) + (3.76f - 4.0f) * (h11 - h10);
  EXPECT_NEAR(hitPoint(rc).z, expected, 1e-4f);
  EXPECT_NEAR(hitPoint(rc).x, 3.0f, 1e-5f);
}

TEST(LandscapeWalk, NearestHitsMatchTheCellTrianglesOfTheSurface) {
  FunctionSampler sampler(bumps);
  for (int precision : {1, 8}) {
    LandscapeGrid grid;
    makeGrid(grid, &sampler, 17, 3.0f, -1.0f, 1, precision);
    TileFaces tile(grid);
    // Seeding with the precision repeats the same rays from run to run and gives the two
    // precisions different sets.
    std::mt19937 random(precision);
    std::uniform_real_distribution<float> across(0.5f, kTile - 0.5f), slope(-0.8f, 0.8f);
    int hits = 0;
    for (int i = 0; i < 400; i++) {
      const Vector origin(across(random), across(random), 4.0f);
      const Vector direction = normalize(Vector(slope(random), slope(random), -1.0f));
      RaycastRecord rc = rayRecord(origin, direction);
      const double expected = bruteForce(grid, origin, direction);
      const int hit = tile.intersect(rc);
      // Slanted rays that start near the border can leave the tile before they come down to the
      // surface. The walk has to miss exactly where the brute force finds nothing.
      if (expected > 1e29) {
        EXPECT_EQ(hit, 0) << "ray " << i;
        continue;
      }
      ASSERT_EQ(hit, 1) << "ray " << i << " precision " << precision;
      EXPECT_NEAR(rc.hit.distance, expected, 1e-3 * (1.0 + expected)) << "ray " << i;
      hits++;
    }
    // Guards against a test that passes because nearly all rays miss.
    EXPECT_GT(hits, 300);
  }
}

TEST(LandscapeWalk, AFaceAcrossTheTileBorderHitsInTheNextTile) {
  FunctionSampler sampler(bumps);
  LandscapeGrid grid;
  makeGrid(grid, &sampler, 9, 1.0f, 0.0f);
  const float u[3] = {0.8f, 1.2f, 0.8f}, v[3] = {0.1f, 0.1f, 0.5f};
  LandscapeTriangle face;
  makeFace(face, grid, u, v);
  // World x 10.5 is texture u 1.05: grid 8.4 in the second tile, cell 8 = 0 + N.
  RaycastRecord rc = rayRecord(Vector(10.5f, 1.5f, 5.0f), Vector(0, 0, -1));
  ASSERT_EQ(face.intersect(&rc), 1);
  // The cell in extra[1] stays unwrapped so that it matches the face's texture coordinates, while
  // the id uses the wrapped column: 0 + 8 * 1 = 8.
  EXPECT_EQ(rc.hit.extra[1].x, 8.0f);
  EXPECT_EQ(rc.hit.id, 0 + 8 * 1);
  const float a = 0.4f, b = 0.2f;
  const float h00 = grid.height(0, 1), h10 = grid.height(1, 1), h01 = grid.height(0, 2);
  EXPECT_NEAR(hitPoint(rc).z, h00 + a * (h10 - h00) + b * (h01 - h00), 1e-4f);
  // The weights are those of the hit's texture position on the face.
  EXPECT_NEAR(rc.hit.bary[1], 0.625f, 1e-4f);
  EXPECT_NEAR(rc.hit.bary[2], 0.125f, 1e-4f);
}

TEST(LandscapeWalk, ATieBetweenTheCellTrianglesGoesToTheLowerLeft) {
  FunctionSampler sampler([](float, float) { return 0.0f; });
  LandscapeGrid grid;
  makeGrid(grid, &sampler, 5, 1.0f, 0.0f);
  // Grid units with the height as third component. The ray drops through the centre of cell (1,
  // 2), where a + b = 1 lies on the diagonal, so both triangles are met at the same fraction: 1 /
  // 2 = 0.5. The second must not replace an equal hit.
  const float o[3] = {1.5f, 2.5f, 1.0f}, d[3] = {0.0f, 0.0f, -2.0f};
  float fraction;
  LandscapeHit hit;
  ASSERT_EQ(grid.intersectCell(1, 2, o, d, 0.0f, 1.0f, fraction, hit, 0.0, 0.0), 1);
  EXPECT_EQ(fraction, 0.5f);
  EXPECT_EQ(hit.cellTriangle, 0.0f);
  EXPECT_EQ(hit.a, 0.5f);
}

TEST(LandscapeWalk, WaterAboveEveryHeightHidesTheSurface) {
  FunctionSampler sampler(bumps);
  LandscapeGrid grid;
  // Set up by hand because makeGrid has no parameter for the water level. The tree spans 8 cells a
  // side, one less than the resolution.
  LandscapeSettings settings;
  settings.sampler = &sampler;
  settings.resolution = 9;
  settings.waterLevelOn = 1;
  settings.waterLevel = 2.0f;
  grid.init(settings, nullptr, nullptr);
  grid.root = grid.buildTree(0, 0, 8, 8, 1, nullptr);
  TileFaces tile(grid);
  for (float x : {1.0f, 4.0f, 8.5f}) {
    RaycastRecord rc = rayRecord(Vector(x, 3.0f, 5.0f), Vector(0.1f, 0.0f, -1.0f));
    EXPECT_EQ(tile.intersect(rc), 0);
  }
  // Lowered on the finished grid, with tree and faces left as they are. Hits may now appear, but
  // none below the new level.
  grid.waterLevel = 0.5f;
  int dry = 0;
  for (int i = 0; i < 20; i++) {
    RaycastRecord rc = rayRecord(Vector(0.25f + i * 0.5f, 3.0f, 5.0f), Vector(0, 0, -1));
    if (tile.intersect(rc)) {
      dry++;
      EXPECT_GE(hitPoint(rc).z, 0.5f - 1e-5f);
    }
  }
  // Some rays must hit and some must be hidden, otherwise the level would not cut through the
  // surface and the check above would prove little.
  EXPECT_GT(dry, 0);
  EXPECT_LT(dry, 20);
}

TEST(LandscapeWalk, ALeavingRaySkipsItsCellOfItsMeshOnly) {
  FunctionSampler sampler([](float, float) { return 0.5f; });
  LandscapeGrid grid;
  makeGrid(grid, &sampler, 9, 1.0f, 0.0f);
  struct Mesh : KUtils::GeometryGenerator {
  } mesh;
  // The mesh's address serves as the key that tells its cells from those with equal ids on another
  // mesh.
  KUtils::GeometryGenerator* owner = &mesh;
  TileFaces mine(grid, owner);
  RaycastRecord first = rayRecord(Vector(2.1f, 2.2f, 3.0f), Vector(0, 0, -1));
  ASSERT_EQ(mine.intersect(first), 1);
  // Back down through the same cell: skipped there.
  RaycastRecord again = rayRecord(hitPoint(first) + Vector(0, 0, 1e-4f), Vector(0, 0, -1));
  // The skip key is the owner together with the cell id, not the face id. Starting 1e-4 above the
  // surface, the ray would otherwise find the point it has just left.
  again.skipId = first.hit.id;
  again.skipOwner = owner;
  EXPECT_EQ(mine.intersect(again), 0);
  // Another owner's skip key leaves the cell alone.
  again.skipOwner = nullptr;
  EXPECT_EQ(mine.intersect(again), 1);
  // The next cell of the same face is still hit.
  RaycastRecord beside = rayRecord(hitPoint(first) + Vector(0.5f, 0.0f, 1.0f), Vector(1, 0, -1));
  beside.skipId = first.hit.id;
  beside.skipOwner = owner;
  // The ray falls by 1 while moving 1 along x and lands at x = 2.1 + 0.5 + 1 = 3.6, grid 2.88:
  // cell (2, 1) with id 10, next to the skipped cell (1, 1) with id 9.
  ASSERT_EQ(mine.intersect(beside), 1);
  EXPECT_NE(beside.hit.id, first.hit.id);
}

TEST(LandscapeWalk, ASlicePlaneAlongTheRayPutsNoNaNIntoTheWalk) {
  FunctionSampler sampler(bumps);
  LandscapeGrid grid;
  makeGrid(grid, &sampler, 9, 2.0f, 0.0f, 1, 8);
  TileFaces tile(grid);
  // Level with the slices: the ray lies in a slice plane of height 1.
  for (float h : {0.5f, 1.0f, 1.25f}) {
    RaycastRecord rc = rayRecord(Vector(-1.0f, 3.0f, h), Vector(1, 0, 0));
    // A horizontal ray has no height component to divide by, which is where a NaN could arise. Hit
    // or miss are both accepted; a reported hit must have a finite distance and normal.
    const int hit = tile.intersect(rc);
    if (hit) {
      EXPECT_TRUE(std::isfinite(rc.hit.distance));
      Vector n;
      rc.hit.primitive->getNormal(&n, &rc);
      EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z));
    }
  }
}

TEST(LandscapeWalk, ASpanFromASplitLineUpwardsWalksTheUpperHalfOnly) {
  FunctionSampler sampler([](float, float) { return 0.0f; });
  LandscapeGrid grid;
  makeGrid(grid, &sampler, 9, 1.0f, 0.0f);
  ASSERT_EQ(grid.root->axis, 1);  // a square splits along v at 4
  const float u[3] = {0, 1, 0}, v[3] = {0, 0, 1};
  LandscapeTriangle face;
  makeFace(face, grid, u, v);
  LandscapeHit hit;
  // Filled in by hand, since the tree is entered here without going through the face's intersect.
  // The huge distance lets the first crossing count as nearer.
  hit.distance = 1e30;
  LandscapeRay ray;
  ray.triangle = &face;
  ray.tMin = 0.0;
  ray.tMax = 1e30;
  ray.hit = &hit;
  // From v = 4 up to v = 6 through height 0 at v = 5. Cell (2, 3) below the line would answer the
  // same crossing, as only its diagonal is tested: the walk must not go there.
  const LandscapeGrid::WalkPoint start{2.5, 4.0, 1.0, 0.0}, end{2.5, 6.0, -1.0, 2.0};
  // The last member of a walk point is the distance along the ray. The height falls from 1 to -1
  // over a distance of 2, so the crossing lies at distance 1 and v = 5, the upper border of cell
  // 4.
  ASSERT_EQ(grid.traceTree(grid.root, {0, 0, 8, 8}, ray, start, end), 1);
  EXPECT_EQ(hit.cellY, 4.0f);
  EXPECT_DOUBLE_EQ(hit.distance, 1.0);
}

TEST(LandscapeWalk, FacesAndRaysOfNoNumberOrFarAwayEndQuickly) {
  FunctionSampler sampler(bumps);
  LandscapeGrid grid;
  makeGrid(grid, &sampler, 9, 1.0f, 0.0f);
  const Vector world[3] = {Vector(0, 0, 0), Vector(kTile, 0, 0), Vector(0, kTile, 0)};
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    float u[3], v[3];
    bool hits;
  } cases[] = {
      {"not a number", {0, nan, 0}, {0, 0, 1}, false},
      {"a billion tiles out", {0, 1e9f, 0}, {0, 0, 1}, false},
      {"a thousand tiles wide", {0, 1000, 0}, {0, 0, 1000}, true},
  };
  for (const Case& c : cases) {
    LandscapeTriangle face;
    makeFace(face, grid, c.u, c.v, nullptr, 0, world);
    // Close to the corner so that the thousand-tile face is hit in its first tile: 0.001 / 10 *
    // 1000 = 0.1 of a tile. The two faces with unusable coordinates must return a miss instead of
    // stepping through cells without end.
    RaycastRecord rc = rayRecord(Vector(0.001f, 0.001f, 5.0f), Vector(0, 0, -1));
    EXPECT_EQ(face.intersect(&rc), c.hits ? 1 : 0) << c.what;
    if (c.hits) {
      // A face spanning many tiles covers the whole pattern, so its lower bound is the root's
      // minimum, widened by 1e-6.
      EXPECT_FLOAT_EQ(face.footprint.hMin, grid.root->min - 1e-6f) << c.what;
    }
  }
  const float u[3] = {0, 1, 0}, v[3] = {0, 0, 1};
  LandscapeTriangle face;
  makeFace(face, grid, u, v);
  // Here the face is sound and the ray is not: a NaN in its direction has to end as a miss too.
  RaycastRecord rc = rayRecord(Vector(3, 3, 5), Vector(nan, 0, -1));
  EXPECT_EQ(face.intersect(&rc), 0);
}
