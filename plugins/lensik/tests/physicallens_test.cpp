// The physical camera's lens in camera space: rays, distortion, lens shift, vignetting, the
// screen mapping that inverts the rays, and the blend of camera records.
#include "physicallens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace lensik {
namespace {

const Vector worldUp(0.0f, 1.0f, 0.0f), worldView(0.0f, 0.0f, 1.0f);

// A 36 mm film behind a 40 mm lens at f/8 focused 200 units (of 1 m) away.
CameraParams lens() {
  CameraParams p;
  p.filmWidth = 0.036f;
  p.focalLength = 0.04f;
  p.fNumber = 8.0f;
  p.apertureDiameter = p.focalLength / p.fNumber;
  p.focusDistance = 200.0f;
  p.imageDistance = p.focalLength * p.focusDistance / (p.focusDistance - p.focalLength);
  return p;
}

LensRay ray(double nx, double ny, const CameraParams& p, bool shifted = false) {
  return physicalLensRay(nx, ny, 0.0f, 0.0f, p, nullptr, worldUp, worldView, shifted);
}

TEST(PhysicalLens, CentreRayLeavesTheOriginAlongMinusZ) {
  const LensRay r = ray(0.0, 0.0, lens());
  ASSERT_TRUE(r.valid);
  EXPECT_EQ(r.origin.lengthSqr(), 0.0f);
  EXPECT_FLOAT_EQ(r.direction.x, 0.0f);
  EXPECT_FLOAT_EQ(r.direction.y, 0.0f);
  EXPECT_LT(r.direction.z, 0.0f);
  // Film x grows to the left of the image: the image's right edge (nx -0.5) looks along +x.
  EXPECT_GT(ray(-0.5, 0.0, lens()).direction.x, 0.0f);
  EXPECT_LT(ray(0.0, 0.25, lens()).direction.y, 0.0f);
}

TEST(PhysicalLens, ImageDistanceNearZeroGivesNoRay) {
  CameraParams p = lens();
  p.imageDistance = 1e-7f;
  EXPECT_FALSE(ray(0.0, 0.0, p).valid);
}

TEST(PhysicalLens, CubicWithoutDistortionEqualsNoDistortion) {
  CameraParams cubic = lens();
  cubic.distortionType = 1;
  for (double nx : {-0.5, 0.1, 0.4}) {
    const LensRay a = ray(nx, 0.3, lens()), b = ray(nx, 0.3, cubic);
    EXPECT_FLOAT_EQ(a.direction.x, b.direction.x);
    EXPECT_FLOAT_EQ(a.direction.y, b.direction.y);
    EXPECT_FLOAT_EQ(a.direction.z, b.direction.z);
  }
}

TEST(PhysicalLens, StrongQuadraticDistortionLosesTheOuterPixels) {
  CameraParams p = lens();
  // The focal-plane half width is about 90 units: kappa 10 leaves no depth beyond 63 units.
  p.distortion = 10.0f;
  EXPECT_TRUE(ray(0.0, 0.0, p).valid);
  EXPECT_TRUE(ray(0.2, 0.0, p).valid);
  EXPECT_FALSE(ray(0.5, 0.0, p).valid);
  EXPECT_FALSE(ray(-0.45, 0.3, p).valid);
}

TEST(PhysicalLens, CubicRootSolvesItsEquation) {
  for (double p : {-20.0, -3.0, -0.5, 0.25, 4.0, 100.0}) {
    SCOPED_TRACE(p);
    const double r = solveLensCubic(p);
    ASSERT_LT(r, 1e17);
    EXPECT_NEAR(r * r * r + p * r - p, 0.0, 1e-9 * std::max(1.0, std::fabs(p) * r));
  }
  // Three real roots (p = -20): 1.05 is the smallest positive one.
  const double r = solveLensCubic(-20.0);
  EXPECT_GT(r, 0.0);
  EXPECT_LT(r, 1.1);
}

TEST(PhysicalLens, LensShiftAppliesOnlyWhileRendering) {
  CameraParams p = lens();
  p.lensShift = 0.5f;
  const LensRay still = ray(0.0, 0.25, p, false), shifted = ray(0.0, 0.25, p, true);
  const LensRay plain = ray(0.0, 0.25, lens(), true);
  EXPECT_FLOAT_EQ(still.direction.y, plain.direction.y);
  EXPECT_FLOAT_EQ(still.direction.z, plain.direction.z);
  // Y shrinks by h = sqrt(1 + D^2) and Z grows by D * Y.
  const double h = std::sqrt(1.25);
  EXPECT_NEAR(shifted.direction.y, plain.direction.y / h, 1e-3);
  EXPECT_NEAR(-shifted.direction.z, -plain.direction.z + 0.5 * plain.direction.y / h, 1e-3);
}

// The view axis is the camera's z axis, which points back from the view: rising, it belongs to a
// camera looking down.
TEST(PhysicalLens, AutomaticShiftFollowsTheCamerasTilt) {
  const double angle = 0.3;
  const Vector up(0.0f, float(-std::sin(angle)), float(std::cos(angle)));
  const Vector view(0.0f, float(std::cos(angle)), float(std::sin(angle)));
  EXPECT_NEAR(automaticLensShift(up, view), -std::tan(angle), 1e-6);
  EXPECT_NEAR(automaticLensShift(up, Vector(0.0f, view.y, -view.z)), std::tan(angle), 1e-6);
  EXPECT_EQ(automaticLensShift(Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 1.0f, 0.0f)), 0.0f);
  // Straight down: no shift can straighten anything, and none is made.
  EXPECT_EQ(automaticLensShift(Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, -1.0f)), 0.0f);
}

TEST(PhysicalLens, VignettingIsTheFourthPowerOfTheCosine) {
  CameraParams p = lens();
  p.vignetting = 1;
  for (auto [nx, ny] : {std::pair{0.0, 0.0}, {0.5, 0.0}, {-0.4, 0.3}}) {
    KUtils::Color weight(1.0f, 1.0f, 1.0f);
    physicalLensRay(nx, ny, 0.0f, 0.0f, p, &weight, worldUp, worldView, false);
    const double v = p.imageDistance, r2 = (nx * nx + ny * ny) * p.filmWidth * p.filmWidth;
    const double cosine2 = v * v / (v * v + r2);
    EXPECT_NEAR(weight.r, cosine2 * cosine2, 1e-6);
    EXPECT_EQ(weight.g, weight.r);
  }
  p.vignetting = 0;
  KUtils::Color weight(1.0f, 1.0f, 1.0f);
  physicalLensRay(0.5, 0.3, 0.0f, 0.0f, p, &weight, worldUp, worldView, false);
  EXPECT_EQ(weight.r, 1.0f);
}

TEST(PhysicalLens, WithoutBladesTheApertureIsADisc) {
  CameraParams p = lens();
  p.bladeRotation = 0.3f;
  for (float u : {0.2f, 0.7f, 0.99f}) {
    for (float v : {0.1f, 0.55f}) {
      const LensRay r = physicalLensRay(0.1, 0.1, u, v, p, nullptr, worldUp, worldView, false);
      const double radius = std::hypot(r.origin.x, r.origin.y);
      EXPECT_NEAR(radius, std::sqrt(u) * p.apertureDiameter / 2, 1e-7);
    }
  }
  // Lens samples of one pixel meet on the focal plane.
  const LensRay a = physicalLensRay(0.1, 0.2, 0.9f, 0.1f, p, nullptr, worldUp, worldView, false);
  const LensRay b = physicalLensRay(0.1, 0.2, 0.4f, 0.6f, p, nullptr, worldUp, worldView, false);
  const Vector focusA = a.origin + a.direction, focusB = b.origin + b.direction;
  EXPECT_NEAR((focusA - focusB).length(), 0.0, 1e-4);
}

TEST(PhysicalLens, ScreenPositionInvertsTheRays) {
  constexpr int width = 64, height = 48;
  constexpr float aspect = 1.0f;
  for (int type : {0, 2}) {
    for (float shift : {0.0f, 0.4f}) {
      CameraParams p = lens();
      p.distortionType = type;
      p.lensShift = shift;
      for (auto [x, y] : {std::pair{32.0, 24.0}, {3.5, 40.0}, {60.25, 2.0}}) {
        const double nx = (width * 0.5 - x) / width, ny = (y - height * 0.5) / (width * aspect);
        const LensRay r = ray(nx, ny, p, true);
        const Vector point = r.origin + r.direction * 3.0f;
        float sx, sy;
        lensScreenPosition(point, p, width, height, aspect, sx, sy);
        EXPECT_NEAR(sx, x, 1e-3) << type << " " << shift;
        EXPECT_NEAR(sy, y, 1e-3) << type << " " << shift;
      }
    }
  }
  float sx, sy;
  lensScreenPosition(Vector(1.0f, 1.0f, 0.0f), lens(), width, height, aspect, sx, sy);
  EXPECT_EQ(sx, -1.0f);
  EXPECT_EQ(sy, -1.0f);
}

TEST(PhysicalLens, RecordsBlendFloatsAndKeepTheEarlierIntegers) {
  std::vector<CameraParams> records(3, lens());
  records[1].focusDistance = 100.0f;
  records[1].colorMultiplier[0] = 3.0f;
  records[1].bladeCount = 5;
  records[2].focusDistance = 300.0f;
  records[2].bladeCount = 7;
  const CameraParams mid = interpolateCameraParams(records, 0.75);
  EXPECT_FLOAT_EQ(mid.focusDistance, 200.0f);
  EXPECT_FLOAT_EQ(mid.colorMultiplier[0], 2.0f);
  EXPECT_EQ(mid.bladeCount, 5);
  EXPECT_EQ(interpolateCameraParams(records, 1.0).bladeCount, 7);
  EXPECT_EQ(interpolateCameraParams(records, 0.0).focusDistance, 200.0f);
  EXPECT_EQ(interpolateCameraParams({records[1]}, 0.9).bladeCount, 5);
}

}  // namespace
}  // namespace lensik
