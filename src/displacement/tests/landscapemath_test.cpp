// Landscape triangles of a plane of faces against the surface that the mathematics of the height
// field gives, with the grid sampled on one and on eight threads.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "displacement/tests/landscapetestfaces.h"
#include "displacement/tests/landscapetestsamplers.h"
#include "foundation/winthreadmanager.h"

using KUtils::RaycastRecord;
using KUtils::Vector;

namespace {

constexpr float kTwoPi = 6.2831853f;

// n x n quads over the tile, two faces each, world kTile (u, v, 0).
class FacePlane {
public:
  // The two faces of a quad share the diagonal from (u1, v0) to (u0, v1) and lie next to each
  // other in the array, at 2 * (i + n * j) and the index after it.
  FacePlane(const LandscapeGrid& grid, int n) : n(n), faces(new LandscapeTriangle[2 * n * n]) {
    for (int j = 0; j < n; j++)
      for (int i = 0; i < n; i++) {
        const float u0 = static_cast<float>(i) / n, u1 = static_cast<float>(i + 1) / n;
        const float v0 = static_cast<float>(j) / n, v1 = static_cast<float>(j + 1) / n;
        const float lowerU[3] = {u0, u1, u0}, lowerV[3] = {v0, v0, v1};
        const float upperU[3] = {u1, u1, u0}, upperV[3] = {v0, v1, v1};
        makeFace(faces[2 * (i + n * j)], grid, lowerU, lowerV, &owner, 2 * (i + n * j));
        makeFace(faces[2 * (i + n * j) + 1], grid, upperU, upperV, &owner, 2 * (i + n * j) + 1);
      }
  }
  int intersect(RaycastRecord& rc) {
    int hit = 0;
    // Asks all faces even after a hit, because the array order says nothing about which face the
    // ray meets first.
    for (int f = 0; f < 2 * n * n; f++) hit |= faces[f].intersect(&rc);
    return hit;
  }

private:
  // Declared before faces, so it is built before them and destroyed after them; the faces are
  // handed its address.
  struct Owner : KUtils::GeometryGenerator {
  } owner;
  int n;
  std::unique_ptr<LandscapeTriangle[]> faces;
};

void sampleOn(LandscapeGrid& grid, DisplacementTexSampler* sampler, int threads, float amount, float shift) {
  static WinThreadManager manager;
  LandscapeSettings settings;
  settings.sampler = sampler;
  settings.resolution = 33;
  settings.amount = amount;
  settings.shift = shift;
  // The part count has to be set before init(), which does the sampling. Resolution 33 gives 32
  // samples a side.
  grid.sampleThreads = threads;
  grid.init(settings, nullptr, &manager);
  grid.root = grid.buildTree(0, 0, grid.size, grid.size, 1, nullptr);
}

class LandscapeMath : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(LandscapeMath, AConstantMapPutsEveryHitAtTheOffset) {
  FunctionSampler sampler([](float, float) { return 0.4f; });
  LandscapeGrid grid;
  sampleOn(grid, &sampler, GetParam(), 5.0f, -1.0f);
  FacePlane plane(grid, 3);
  for (int i = 0; i < 50; i++) {
    const Vector origin(1.0f + 0.16f * i, 9.0f - 0.16f * i, 6.0f);
    // The remainders by 7 and by 5 give 35 different slants. From z = 6 to the surface at 0.4 * 5
    // - 1 = 1 a ray drifts at most 0.75 in x and 0.4 in y.
    RaycastRecord rc = rayRecord(origin, normalize(Vector(0.05f * (i % 7 - 3), 0.04f * (i % 5 - 2), -1.0f)));
    ASSERT_EQ(plane.intersect(rc), 1) << i;
    EXPECT_NEAR(hitPoint(rc).z, 0.4f * 5.0f - 1.0f, 1e-4f) << i;
  }
}

TEST_P(LandscapeMath, ASineMapStaysWithinTheGridsInterpolationError) {
  const float amount = 2.0f;
  FunctionSampler sampler([](float u, float v) { return 0.5f + 0.5f * std::sin(kTwoPi * u) * std::cos(kTwoPi * v); });
  LandscapeGrid grid;
  sampleOn(grid, &sampler, GetParam(), amount, 0.0f);
  FacePlane plane(grid, 4);
  // Linear interpolation over cells of side 1/N errs by at most half the second derivative's
  // bound, amount (2 pi)^2, times the squared diagonal 2 / N^2.
  const float cell = 1.0f / grid.size;
  // With 32 cells a side and amount 2 this is about 0.077.
  const float bound = 0.5f * amount * kTwoPi * kTwoPi * 2.0f * cell * cell;
  float worst = 0.0f;
  for (int i = 0; i < 400; i++) {
    // 37 and 91 share no factor with 400, so u and v each take 400 different values, from 0.0025
    // to about 0.995, off the tile's border.
    const float u = 0.0025f + 0.9951f * ((i * 37) % 400) / 400.0f, v = 0.0025f + 0.9951f * ((i * 91) % 400) / 400.0f;
    RaycastRecord rc = rayRecord(Vector(kTile * u, kTile * v, 5.0f), Vector(0, 0, -1));
    ASSERT_EQ(plane.intersect(rc), 1) << i;
    const float expected = amount * (0.5f + 0.5f * std::sin(kTwoPi * u) * std::cos(kTwoPi * v));
    worst = std::max(worst, std::fabs(hitPoint(rc).z - expected));
  }
  EXPECT_LE(worst, bound);
  // Straight pieces cannot match a sine at all these points, so an error of zero would point to a
  // comparison that tests nothing.
  EXPECT_GT(worst, 0.0f);
}

TEST_P(LandscapeMath, RaysFromBelowAimedAtTheBaseEdgesAndVerticesAllHit) {
  FunctionSampler sampler([](float u, float v) { return 0.5f + 0.5f * std::sin(kTwoPi * (u + 2 * v)); });
  LandscapeGrid grid;
  sampleOn(grid, &sampler, GetParam(), 1.0f, 0.5f);
  const int n = 4;
  FacePlane plane(grid, n);
  int rays = 0;
  for (int j = 0; j <= 2 * n; j++)
    for (int i = 0; i <= 2 * n; i++) {
      // Vertices at even (i, j), edge midpoints where one or both are odd, inside the tile.
      const Vector target(kTile * i / (2 * n), kTile * j / (2 * n), 0.0f);
      // Of the 9 x 9 half-quad points the outermost are dropped, since a slanted ray there may
      // leave the plane. The 7 x 7 left, with three slants each, make 147 rays.
      if (target.x <= 0.0f || target.y <= 0.0f || target.x >= kTile || target.y >= kTile) continue;
      for (const Vector& slant : {Vector(0, 0, 1), Vector(0.3f, -0.2f, 1), Vector(-0.25f, 0.35f, 1)}) {
        const Vector direction = normalize(slant);
        RaycastRecord rc = rayRecord(target - direction * 3.0f, direction);
        EXPECT_EQ(plane.intersect(rc), 1) << "towards " << target.x << ", " << target.y;
        rays++;
      }
    }
  EXPECT_GT(rays, 100);
}

// The parameter is the number of sampling parts; the same checks must hold for either.
INSTANTIATE_TEST_SUITE_P(Threads, LandscapeMath, ::testing::Values(1, 8));
