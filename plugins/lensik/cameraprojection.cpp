/*
 * Runs a thin lens both ways: sampleLensRay goes from a pixel position and a lens sample to a ray,
 * while screenPoint and projectPoint go from a world point back to pixels. Both directions share
 * the frame and the pixel scales, so the frame and the owner's image fields have to be set before
 * either is used; the scales start at zero and the way back divides by them. sampleAperture stands
 * apart and takes its whole input as arguments.
 */
#include "cameraprojection.h"

#include <cmath>
#include <numbers>

namespace lensik {

LensOffset sampleAperture(float lensU, float lensV, float apertureRadius, float centerBiasPower, int bladesOn,
                          int bladeCount, float bladeRotation, float anisotropy) {
  constexpr double twoPi = 2.0 * std::numbers::pi;
  // The square root makes equal steps of lensU cover equal areas. For lensU 0.25, power 1 gives r
  // = 0.5 and power 2 gives r = 0.25, closer to the centre.
  const double r = std::sqrt(std::pow(double(lensU), double(centerBiasPower)));
  double a, b;
  if (!bladesOn) {
    const double theta = twoPi * lensV;
    a = std::cos(theta) * r;
    b = std::sin(theta) * r;
  } else {
    // A point on one edge of the polygon, scaled by r: with r = sqrt(u) it is uniform over the
    // triangle between the centre and that edge, and every edge is picked alike.
    const float s = lensV * float(bladeCount);
    // The whole part picks the edge and the rest the place along it: lensV 0.7 with 6 blades gives
    // 4.2, so a point 0.2 of the way from corner 4 to corner 5.
    const double k = std::floor(s);
    const double t = s - k;
    const double theta0 = bladeRotation + twoPi * k / bladeCount;
    const double theta1 = bladeRotation + twoPi * (k + 1.0) / bladeCount;
    a = r * ((1.0 - t) * std::cos(theta0) + t * std::cos(theta1));
    b = r * ((1.0 - t) * std::sin(theta0) + t * std::sin(theta1));
  }
  a *= apertureRadius;
  b *= apertureRadius;
  const double m = anisotropy;
  // One axis grows by the factor the other shrinks by, which keeps the aperture's area: 0.5
  // doubles a and halves b, -0.5 the reverse. At 1 or -1 a divisor would be zero.
  if (m > 0.0) {
    a /= 1.0 - m;
    b *= 1.0 - m;
  } else {
    a *= 1.0 + m;
    b /= 1.0 + m;
  }
  return {float(a), float(b)};
}

int CameraProjection::sampleLensRay(double x, double y, float lensU, float lensV, Ray& ray,
                                    RayDerivatives* derivatives) const {
  const LensOffset lens = sampleAperture(lensU, lensV, apertureRadius, centerBiasPower, bladesOn, bladeCount,
                                         bladeRotation, anisotropy);
  const float sx = float((x - imageWidth * 0.5) * pixelScaleX * focusDistance);
  const float sy = float((y - imageHeight * 0.5) * pixelScaleY * focusDistance);
  // Taking the lens offset off the focal-plane point makes the rays of one pixel meet there
  // whatever their lens sample, so that plane stays sharp.
  const Vector d = right * (sx - lens.a) + up * (sy - lens.b) + forward * focusDistance;
  const float length = d.length();
  const Vector n = d / length;
  ray.p = position + right * lens.a + up * lens.b;
  ray.dir = n;
  if (derivatives) {
    // The derivative of the unit direction: the focal-plane step with its part along the ray taken
    // out, over the ray's length. It does not depend on the lens point.
    const Vector fx = right * (focusDistance * pixelScaleX);
    const Vector fy = up * (focusDistance * pixelScaleY);
    // The origin depends on the lens sample alone, not on x or y.
    derivatives->dOriginDx = Vector(0.0f, 0.0f, 0.0f);
    derivatives->dOriginDy = Vector(0.0f, 0.0f, 0.0f);
    derivatives->dDirectionDx = (fx - n * (n * fx)) / length;
    derivatives->dDirectionDy = (fy - n * (n * fy)) / length;
  }
  return 1;
}

void CameraProjection::screenPoint(const Vector& point, float& x, float& y) const {
  const Vector q = point - position;
  const float depth = q * forward;
  if (depth < 0.0f) {
    x = 0.0f;
    y = 0.0f;
    return;
  }
  x = (q * right) / depth / pixelScaleX + imageWidth * 0.5f;
  y = (q * up) / depth / pixelScaleY + imageHeight * 0.5f;
}

void CameraProjection::setLookAt(const Vector& eye, const Vector& target, const Vector& upHint) {
  position = eye;
  forward = KUtils::normalize(target - eye);
  // upHint needs only to be off the viewing direction, not square to it; up is rebuilt from right
  // and forward below. A parallel hint leaves a zero cross product and no frame.
  right = KUtils::normalize(forward ^ upHint);
  up = KUtils::normalize(right ^ forward);
}

void CameraProjection::setAxes(const Vector& eye, const Vector& forwardAxis, const Vector& upAxis,
                               const Vector& rightAxis) {
  position = eye;
  forward = forwardAxis;
  up = upAxis;
  right = rightAxis;
}

void CameraProjection::setAuxiliary(unsigned char a, int b, int c) {
  auxiliaryFlag = a;
  auxiliaryA = b;
  auxiliaryB = c;
}

float CameraProjection::viewDepth(const Vector& point) const { return (point - position) * forward; }

Vector CameraProjection::projectPoint(const Vector& point) const {
  const Vector q = point - position;
  const float depth = q * forward;
  // 1/depth, unlike depth, varies linearly across the screen over a flat surface.
  return Vector(imageWidth * 0.5f + (q * right) / (depth * pixelScaleX),
                imageHeight * 0.5f + (q * up) / (depth * pixelScaleY), 1.0f / depth);
}

}  // namespace lensik
