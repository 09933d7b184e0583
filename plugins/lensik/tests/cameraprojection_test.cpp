/*
 * Checks the camera frame, the lens sampling and the projection to pixels against values worked
 * out by hand or by a second route. Most tests start from the same tilted camera, open its
 * aperture if they need a lens, and run a stratified grid of lens samples through it. Rays are
 * tested by where they meet, derivatives by finite differences, and projection by sending points
 * of a ray back to its pixel.
 */
#include "lensik/cameraprojection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lensik {
namespace {

constexpr float pi = std::numbers::pi_v<float>;

void expectNear(const Vector& a, const Vector& b, float tolerance) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// A camera looking along a tilted direction, so no axis of the frame is a world axis.
CameraProjection tiltedCamera() {
  // The image is 640 by 480, so its centre is pixel (320, 240), and it spans 0.8 radians across.
  // The vertical pixel scale is 1.1 times the horizontal one, so a mix-up of the two shows in the
  // tests.
  CameraProjection camera;
  camera.setLookAt(Vector(1.0f, -2.0f, 0.5f), Vector(3.0f, 4.0f, -1.0f), Vector(0.0f, 0.0f, 1.0f));
  camera.imageWidth = 640.0f;
  camera.imageHeight = 480.0f;
  camera.pixelScaleX = 2.0f * std::tan(0.4f) / 640.0f;
  camera.pixelScaleY = camera.pixelScaleX * 1.1f;
  camera.focusDistance = 7.5f;
  return camera;
}

// Stratified lens samples over [0, 1)^2, n x n of them.
template <class Visit>
void forEachLensSample(int n, Visit visit) {
  // Samples sit at cell midpoints and never at 0 or 1: n = 4 gives 0.125, 0.375, 0.625 and 0.875.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) visit((i + 0.5f) / n, (j + 0.5f) / n);
}

TEST(CameraProjection, LookAtBuildsAnOrthonormalFrame) {
  const CameraProjection camera = tiltedCamera();
  expectNear(camera.forward, KUtils::normalize(Vector(2.0f, 6.0f, -1.5f)), 1e-6f);
  EXPECT_NEAR(camera.right.length(), 1.0f, 1e-6f);
  EXPECT_NEAR(camera.up.length(), 1.0f, 1e-6f);
  EXPECT_NEAR(camera.right * camera.forward, 0.0f, 1e-6f);
  EXPECT_NEAR(camera.up * camera.forward, 0.0f, 1e-6f);
  EXPECT_NEAR(camera.right * camera.up, 0.0f, 1e-6f);
  EXPECT_GT(camera.up.z, 0.0f);
  // Right, up and minus forward form a right-handed frame, so a flipped axis fails here even when
  // all lengths and angles are right.
  expectNear(camera.right ^ camera.up, -camera.forward, 1e-6f);
}

TEST(CameraProjection, PinholeRaysStartAtThePositionAndTheCentreLooksForward) {
  const CameraProjection camera = tiltedCamera();
  // With no aperture set the lens coordinates must have no effect, so the origin is compared with
  // zero tolerance.
  forEachLensSample(4, [&](float u, float v) {
    Ray ray;
    EXPECT_EQ(camera.sampleLensRay(320.0, 240.0, u, v, ray, nullptr), 1);
    expectNear(ray.p, camera.position, 0.0f);
    expectNear(ray.dir, camera.forward, 1e-6f);
  });
}

TEST(CameraProjection, EveryLensSampleOfAPixelMeetsAtItsFocalPoint) {
  CameraProjection camera = tiltedCamera();
  camera.apertureRadius = 0.3f;
  for (int blades : {0, 6}) {
    camera.bladesOn = blades;
    camera.bladeCount = blades;
    const double x = 100.25, y = 401.5;
    // Pixel offset times scale is the slope from the axis, and the focus distance turns it into a
    // length: (100.25 - 320) * 0.00132 * 7.5 is about -2.18.
    const float sx = float((x - 320.0) * camera.pixelScaleX * camera.focusDistance);
    const float sy = float((y - 240.0) * camera.pixelScaleY * camera.focusDistance);
    const Vector focal = camera.position + camera.right * sx + camera.up * sy + camera.forward * camera.focusDistance;
    forEachLensSample(5, [&](float u, float v) {
      Ray ray;
      camera.sampleLensRay(x, y, u, v, ray, nullptr);
      EXPECT_NEAR(ray.dir.length(), 1.0f, 1e-6f);
      EXPECT_NEAR((ray.p - camera.position) * camera.forward, 0.0f, 1e-6f);  // on the lens plane
      // The direction has unit length, so t is the distance to the point of the ray nearest to the
      // focal point; what remains is the miss.
      const float t = (focal - ray.p) * ray.dir;
      expectNear(ray.p + ray.dir * t, focal, 2e-5f);
    });
  }
}

// The share of samples in each of 4 x 4 equal cells of a square must be even for a uniform
// aperture; the disc is checked by its rings of equal area.
TEST(CameraProjection, ApertureSamplesAreUniformOverDiscAndPolygon) {
  const int n = 64;
  int rings[4] = {};
  forEachLensSample(n, [&](float u, float v) {
    const LensOffset p = sampleAperture(u, v, 2.0f, 1.0f, 0, 0, 0.0f, 0.0f);
    // Dividing by the squared radius 4 gives 0 to 1, and equal steps of it are rings of equal
    // area. The min below keeps a value rounded up to 1 in the last ring.
    const float r2 = (p.a * p.a + p.b * p.b) / 4.0f;
    ASSERT_LE(r2, 1.0f + 1e-6f);
    ++rings[std::min(3, int(r2 * 4.0f))];
  });
  for (int count : rings) EXPECT_EQ(count, n * n / 4);

  // Four blades turned by 45 degrees: the square of half-side 1 / sqrt(2).
  const float half = std::sqrt(0.5f);
  int cells[4][4] = {};
  forEachLensSample(n, [&](float u, float v) {
    const LensOffset p = sampleAperture(u, v, 1.0f, 1.0f, 1, 4, pi / 4.0f, 0.0f);
    ASSERT_LE(std::abs(p.a), half + 1e-6f);
    ASSERT_LE(std::abs(p.b), half + 1e-6f);
    const int i = std::clamp(int((p.a + half) / (2.0f * half) * 4.0f), 0, 3);
    const int j = std::clamp(int((p.b + half) / (2.0f * half) * 4.0f), 0, 3);
    ++cells[i][j];
  });
  // Each cell expects 4096 / 16 = 256 samples. The 10 percent of slack is there because the strata
  // of the lens square need not line up with the cells.
  for (const auto& row : cells)
    for (int count : row) EXPECT_NEAR(count, n * n / 16, n * n / 16 * 0.1);
}

TEST(CameraProjection, CenterBiasMovesSamplesToTheRimOrTheCentre) {
  auto meanRadius = [](float power) {
    double sum = 0.0;
    forEachLensSample(32, [&](float u, float v) {
      const LensOffset p = sampleAperture(u, v, 1.0f, power, 0, 0, 0.0f, 0.0f);
      sum += std::hypot(p.a, p.b);
    });
    return sum / (32 * 32);
  };
  // The mean radius of a uniform unit disc is the integral of r * 2r from 0 to 1, which is 2/3.
  EXPECT_NEAR(meanRadius(1.0f), 2.0 / 3.0, 1e-3);
  EXPECT_GT(meanRadius(0.5f), meanRadius(1.0f) + 0.05);
  EXPECT_LT(meanRadius(2.0f), meanRadius(1.0f) - 0.05);
}

TEST(CameraProjection, ApertureEdgeCases) {
  // lensV just below 1 lies on the last edge, which ends at the first corner again.
  const float rotation = 0.3f;
  const LensOffset last = sampleAperture(1.0f, std::nextafter(1.0f, 0.0f), 1.0f, 1.0f, 1, 5, rotation, 0.0f);
  EXPECT_NEAR(last.a, std::cos(rotation), 1e-5f);
  EXPECT_NEAR(last.b, std::sin(rotation), 1e-5f);
  const LensOffset first = sampleAperture(1.0f, 0.0f, 1.0f, 1.0f, 1, 5, rotation, 0.0f);
  EXPECT_NEAR(first.a, std::cos(rotation), 1e-6f);
  EXPECT_NEAR(first.b, std::sin(rotation), 1e-6f);

  // Anisotropy stretches the unit disc into an ellipse of semi-axes 2 and 0.5, or 0.5 and 2.
  const struct {
    float anisotropy, alongRight, alongUp;
  } stretches[] = {{0.5f, 2.0f, 0.5f}, {-0.5f, 0.5f, 2.0f}, {0.0f, 1.0f, 1.0f}};
  for (const auto& s : stretches) {
    EXPECT_NEAR(sampleAperture(1.0f, 0.0f, 1.0f, 1.0f, 0, 0, 0.0f, s.anisotropy).a, s.alongRight, 1e-6f);
    // A lensV of 0.25 is a quarter turn, so this sample lies on the up axis, while lensV = 0 above
    // lies on the right axis.
    EXPECT_NEAR(sampleAperture(1.0f, 0.25f, 1.0f, 1.0f, 0, 0, 0.0f, s.anisotropy).b, s.alongUp, 1e-6f);
  }
}

TEST(CameraProjection, DirectionDerivativesMatchFiniteDifferences) {
  CameraProjection camera = tiltedCamera();
  camera.apertureRadius = 0.2f;
  const double x = 500.0, y = 60.0, h = 0.25;
  Ray ray, rayX, rayY;
  RayDerivatives derivatives;
  camera.sampleLensRay(x, y, 0.7f, 0.2f, ray, &derivatives);
  // All three rays use the same lens sample, so only the pixel moves and the origin derivatives
  // must be exactly zero.
  camera.sampleLensRay(x + h, y, 0.7f, 0.2f, rayX, nullptr);
  camera.sampleLensRay(x, y + h, 0.7f, 0.2f, rayY, nullptr);
  expectNear(derivatives.dOriginDx, Vector(0.0f, 0.0f, 0.0f), 0.0f);
  expectNear(derivatives.dOriginDy, Vector(0.0f, 0.0f, 0.0f), 0.0f);
  expectNear(derivatives.dDirectionDx, (rayX.dir - ray.dir) / float(h), 2e-5f);
  expectNear(derivatives.dDirectionDy, (rayY.dir - ray.dir) / float(h), 2e-5f);
  // Rules out a pass in which both the derivative and the difference are close to zero.
  EXPECT_GT(derivatives.dDirectionDx.length(), 1e-4f);
}

TEST(CameraProjection, ScreenPointInvertsTheRayAndRejectsPointsBehind) {
  const CameraProjection camera = tiltedCamera();
  for (const auto& [x, y] : {std::pair{320.0, 240.0}, {0.0, 0.0}, {639.5, 17.25}, {12.0, 470.0}}) {
    Ray ray;
    camera.sampleLensRay(x, y, 0.5f, 0.5f, ray, nullptr);
    for (float s : {0.5f, 3.0f, 40.0f}) {
      float sx, sy;
      camera.screenPoint(ray.point(s), sx, sy);
      EXPECT_NEAR(sx, x, 1e-3);
      EXPECT_NEAR(sy, y, 1e-3);
      const Vector projected = camera.projectPoint(ray.point(s));
      EXPECT_NEAR(projected.x, x, 1e-3);
      EXPECT_NEAR(projected.y, y, 1e-3);
      EXPECT_NEAR(projected.z, 1.0f / camera.viewDepth(ray.point(s)), 1e-6f);
    }
  }

  // A point seen at (100, 50), moved behind the lens plane: screenPoint gives (0, 0), projectPoint
  // the position mirrored through the centre.
  Ray ray;
  camera.sampleLensRay(100.0, 50.0, 0.5f, 0.5f, ray, nullptr);
  const Vector seen = ray.point(2.0f);
  // Going back by twice the depth negates it and keeps the sideways offset, so the division flips
  // both signs: pixel (100, 50) lands at 320 + 220 and 240 + 190.
  const Vector behind = seen - camera.forward * (2.0f * camera.viewDepth(seen));
  // Starting at -1 shows that screenPoint writes the zeros itself.
  float sx = -1.0f, sy = -1.0f;
  camera.screenPoint(behind, sx, sy);
  EXPECT_EQ(sx, 0.0f);
  EXPECT_EQ(sy, 0.0f);
  const Vector mirrored = camera.projectPoint(behind);
  EXPECT_NEAR(mirrored.x, 540.0f, 1e-3f);
  EXPECT_NEAR(mirrored.y, 430.0f, 1e-3f);
  EXPECT_LT(mirrored.z, 0.0f);
}

}  // namespace
}  // namespace lensik
