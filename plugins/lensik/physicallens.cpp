/*
 * Builds camera rays by finding the point a film position is sharp at, moving that point by
 * distortion and then by the tilt of the lens shift, and aiming at it from a sampled lens point.
 * lensScreenPosition undoes the same steps in reverse order, tilt first, so a change to either
 * formula needs its inverse changed too. Both read one camera record, which
 * interpolateCameraParams can blend for a moment inside the shutter. Nothing is kept between
 * calls.
 */
#include "physicallens.h"

#include "cameraprojection.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lensik {

double solveLensCubic(double p) {
  const double a = p / 3.0, b = p / 2.0;
  const double discriminant = b * b + a * a * a;
  if (discriminant >= 0.0) {
    const double h = std::sqrt(4.0 * a * a * a + p * p);
    // Giving h the sign of p keeps the two from cancelling when they are close in size.
    const double o = p < 0.0 ? (p - h) / 2.0 : (p + h) / 2.0;
    const double c = std::cbrt(o);
    return c == 0.0 ? 0.0 : c - a / c;
  }
  const double phi = std::acos(b / std::sqrt(-a * a * a));
  double root = 1e18;
  for (int k = 0; k < 3; ++k) {
    const double r = 2.0 * std::sqrt(-a) * std::cos((phi + 2.0 * std::numbers::pi * k) / 3.0);
    if (r > 0.0) root = std::min(root, r);
  }
  return root;
}

float automaticLensShift(const Vector& up, const Vector& view) {
  const double horizontal = double(up.x) * up.x + double(up.y) * up.y;
  // An up axis in the ground plane: the camera looks straight up or down.
  if (1.0 - horizontal <= 1e-12) return 0.0f;
  // For a unit up axis this is the tangent of the tilt: at 0.3 radians horizontal is 0.0873 and
  // the shift's size 0.309.
  const double shift = -std::sqrt(horizontal) / std::sqrt(1.0 - horizontal);
  return float(view.z < 0.0f ? -shift : shift);
}

LensRay physicalLensRay(double nx, double ny, float lensU, float lensV, const CameraParams& p, KUtils::Color* weight,
                        const Vector& up, const Vector& view, bool shifted) {
  LensRay ray;
  const double v = p.imageDistance, d = p.focusDistance;
  if (std::fabs(v) < 1e-6) return ray;
  ray.valid = true;
  // The point of the focal plane that the film position is sharp at.
  const double k = -d / v;
  const double X = nx * p.filmWidth * k / p.zoom;
  double Y = ny * p.filmWidth * k / p.zoom;
  double Z = d;
  const double kappa0 = p.distortion;
  if (p.distortionType == 0) {
    const double q = d * d - kappa0 * (X * X + Y * Y);
    if (q > 1e-6) {
      Z = std::sqrt(q);
    } else {
      Z = 0.0;
      ray.valid = false;
    }
  } else if (p.distortionType == 1 && std::fabs(kappa0) > 1e-6) {
    const double kappa = kappa0 * ((2.0 * nx) * (2.0 * nx) + (2.0 * ny) * (2.0 * ny));
    if (std::fabs(kappa) > 1e-12) {
      // Solves R = 1 + kappa R^3, the inverse of the factor 1 - kappa0 V in lensScreenPosition. R
      // tends to 1 as kappa goes to 0; above kappa = 4/27 no positive root is left and the ray
      // becomes invalid.
      const double R = solveLensCubic(-1.0 / kappa);
      if (R > 1e-6) {
        Z = d / R;
      } else {
        Z = 0.0;
        ray.valid = false;
      }
    }
  }
  double h = 1.0;
  if (shifted) {
    const double D = p.lensShiftAuto ? automaticLensShift(up, view) : p.lensShift;
    h = std::sqrt(1.0 + D * D);
    Y /= h;
    // Needs the Y already divided by h: lensScreenPosition gets the depth back as -(c.z + c.y *
    // shift).
    Z += D * Y;
  }
  const float power = p.centerBias > 0.0f ? 1.0f / (1.0f + p.centerBias) : 1.0f - p.centerBias;
  const LensOffset lens = sampleAperture(lensU, lensV, p.apertureDiameter * 0.5f, power, p.bladeCount != 0,
                                         p.bladeCount, p.bladeRotation, p.anisotropy);
  if (weight && p.vignetting) {
    // cos^4 of the angle between the axis and the way from the film point to the lens point,
    // with the film plane tilted by the shift.
    const double U = ny * p.filmWidth / h;
    const double axial = v + double(p.lensShift) * U;
    const double dx = lens.a - nx * p.filmWidth, dy = lens.b - U;
    // Without shift this is cos^2: for v = 0.04, a film point 0.018 off the axis and the lens
    // centre, g is 0.832 and the weight 0.692.
    const double g = axial * v / (dx * dx + dy * dy + axial * axial);
    *weight *= float(g * g);
  }
  ray.origin = Vector(lens.a, lens.b, 0.0f);
  ray.direction = Vector(float(X - lens.a), float(Y - lens.b), float(-Z));
  return ray;
}

void lensScreenPosition(const Vector& c, const CameraParams& p, int width, int height, float aspect, float& x,
                        float& y) {
  if (c.z >= 0.0f) {
    x = y = -1.0f;
    return;
  }
  const double v = p.imageDistance, shift = p.lensShift;
  const double o = v / -(c.z + c.y * shift);
  const double fy = c.y * std::sqrt(shift * shift + 1.0) * o, fx = c.x * o;
  double S = p.zoom / p.filmWidth * fx, N = p.zoom / p.filmWidth * fy;
  const double kappa0 = p.distortion;
  if (p.distortionType == 0) {
    const double mu = std::sqrt(1.0 / (kappa0 * (fx * fx + fy * fy) / (v * v) + 1.0));
    S *= mu;
    N *= mu;
  } else if (p.distortionType == 1) {
    const double V = (2.0 * S) * (2.0 * S) + (2.0 * N) * (2.0 * N);
    S -= kappa0 * S * V;
    N -= kappa0 * N * V;
  }
  x = float(width * (S + 0.5));
  // N counts in image widths, upwards: at 640 by 480 with aspect 1, N = 0.25 gives 480 * (0.5 -
  // 0.333) = 80.
  y = float(height * (0.5 - N * width * aspect / height));
}

CameraParams interpolateCameraParams(const std::vector<CameraParams>& records, double tau) {
  const int n = static_cast<int>(records.size());
  if (n <= 1) return n == 1 ? records[0] : CameraParams();
  const double q = (n - 1) * tau;
  const int k = static_cast<int>(std::clamp(std::floor(q), 0.0, double(n - 1)));
  // Also catches tau = 1, where k + 1 would pass the last record. With three records, tau = 0.75
  // gives q = 1.5 and blends records 1 and 2 halfway.
  if (k == n - 1) return records[static_cast<size_t>(k)];
  const float t = float(q - k);
  const CameraParams &a = records[static_cast<size_t>(k)], &b = records[static_cast<size_t>(k) + 1];
  auto mix = [t](float x, float y) { return (1.0f - t) * x + t * y; };
  CameraParams r = a;
  r.filmWidth = mix(a.filmWidth, b.filmWidth);
  r.apertureDiameter = mix(a.apertureDiameter, b.apertureDiameter);
  r.imageDistance = mix(a.imageDistance, b.imageDistance);
  r.focalLength = mix(a.focalLength, b.focalLength);
  r.focusDistance = mix(a.focusDistance, b.focusDistance);
  r.zoom = mix(a.zoom, b.zoom);
  r.distortion = mix(a.distortion, b.distortion);
  r.dofDisplayThreshold = 0.0f;
  for (int i = 0; i < 3; ++i) r.colorMultiplier[i] = mix(a.colorMultiplier[i], b.colorMultiplier[i]);
  r.shutterDuration = mix(a.shutterDuration, b.shutterDuration);
  r.shutterOffset = mix(a.shutterOffset, b.shutterOffset);
  r.lensShift = mix(a.lensShift, b.lensShift);
  r.fNumber = mix(a.fNumber, b.fNumber);
  r.bladeRotation = mix(a.bladeRotation, b.bladeRotation);
  r.centerBias = mix(a.centerBias, b.centerBias);
  r.anisotropy = mix(a.anisotropy, b.anisotropy);
  return r;
}

}  // namespace lensik
