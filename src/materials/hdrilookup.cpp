/*
 * Maps a direction to a filtered colour of an image in three steps that lookUp chains: position
 * projects the direction to texel coordinates, filter blends the four texels there, and finish
 * applies multiplier and gamma. The methods are const and work on plain cached fields, so
 * setRotations has to run before position whenever an angle changes. Positions may fall outside
 * the image or between texels, because filter does the wrapping and flipping.
 */
#include "materials/hdrilookup.h"

#include "materials/hdriimage.h"

#include <algorithm>
#include <cmath>

namespace {

using KUtils::Color;
using KUtils::Vector;

constexpr float invTwoPi = 0.15915494f;
constexpr float pi = 3.14159265358979f;
// Positions at least this far out are wrapped in floating point before they become integers.
constexpr float largePosition = 1.0e8f;

// The cube's faces in a vertical cross, three faces wide and four high: by face (+x, -x, +y, -y,
// +z, -z), the components of the rotated direction that give the face's s and t over the
// dominant one, with their signs, and the face's column and row.
struct CubeFace {
  int pAxis;
  float pSign;
  int qAxis;
  float qSign;
  int column, row;
};
constexpr CubeFace cubeFaces[6] = {
    {1, -1.0f, 2, -1.0f, 2, 1}, {1, 1.0f, 2, -1.0f, 0, 1}, {0, 1.0f, 2, -1.0f, 1, 1},
    {0, 1.0f, 2, 1.0f, 1, 3},   {0, 1.0f, 1, 1.0f, 1, 0},  {0, 1.0f, 1, -1.0f, 1, 2},
};

void cubePosition(const Vector &r, int width, int height, float &u, float &v) {
  const int faceWidth = width / 3, faceHeight = height / 4;
  int axis = std::fabs(r.y) > std::fabs(r.x) ? 1 : 0;
  // Strict comparisons settle ties: x wins over y, and either wins over z.
  if (std::fabs(r.z) > std::fabs(r[axis]))
    axis = 2;
  const int face = 2 * axis + (r[axis] < 0.0f ? 1 : 0);
  const CubeFace &f = cubeFaces[face];
  const float c = std::fabs(r[axis]);
  // The divisor is the largest component, so the quotient stays within -1 to 1 and s within 0 to
  // 1.
  const float s = std::max(0.0f, 0.5f + 0.5f * f.pSign * r[f.pAxis] / c);
  const float t = std::max(0.0f, 0.5f + 0.5f * f.qSign * r[f.qAxis] / c);
  // The scale is faceWidth - 1, so s = 1 lands on the face's own last column and not on its
  // neighbour. In a 300 x 400 image, r = (1, 0, 0) picks column 2, row 1 with s = t = 0.5, giving
  // u = 200 + 49.5 and v = 100 + 49.5.
  u = static_cast<float>(f.column * faceWidth) + static_cast<float>(faceWidth - 1) * s;
  v = static_cast<float>(f.row * faceHeight) + static_cast<float>(faceHeight - 1) * t;
}

// i wrapped into 0 .. size - 1; positions inside the image skip the division.
int wrap(int i, int size) {
  if (i >= 0 && i < size)
    return i;
  // The remainder takes the sign of i: -1 % 4 is -1, which becomes 3.
  const int r = i % size;
  return r < 0 ? r + size : r;
}

// Converting a float beyond int's range is undefined, hence the fmod; its result keeps the sign of
// p, and wrap deals with negatives.
float wrapLarge(float p, int size) { return std::fabs(p) < largePosition ? p : std::fmod(p, static_cast<float>(size)); }

// pow of a negative base with a fractional exponent is NaN, so the magnitude is raised and the
// sign put back.
float gammaChannel(float c, float inverse) { return c < 0.0f ? -std::pow(-c, inverse) : std::pow(c, inverse); }

}  // namespace

void HDRILookup::setRotations(float horizontal, float vertical) {
  cosHorizontal = std::cos(horizontal);
  sinHorizontal = std::sin(horizontal);
  cosVertical = std::cos(vertical);
  sinVertical = std::sin(vertical);
  rotated = horizontal != 0.0f || vertical != 0.0f;
}

void HDRILookup::position(const Vector &d, const Vector &uvw, int width, int height, float &u, float &v) const {
  u = v = 0.0f;
  const float length = d.length();
  // Written as a negation so that a NaN length also returns here.
  if (!(length >= 1e-6f))
    return;
  const Vector n = d / length;
  // The vertical rotation comes first; the horizontal one then turns x and this y1.
  const float y1 = n.y * cosVertical - n.z * sinVertical;
  const Vector r = !rotated ? n
                            : Vector(n.x * cosHorizontal - y1 * sinHorizontal, n.x * sinHorizontal + y1 * cosHorizontal,
                                     n.y * sinVertical + n.z * cosVertical);
  switch (mapType) {
  case angular: {
    const float radius = std::sqrt(r.x * r.x + r.z * r.z);
    u = v = 0.5f;
    if (radius >= 1e-6f) {
      // Distance from the centre grows with the angle from +y: r = (1, 0, 0) gives acos(0) / 2pi =
      // 0.25, so u = 0.75.
      const float k = std::acos(std::clamp(r.y, -1.0f, 1.0f)) * invTwoPi / radius;
      u = 0.5f + r.x * k;
      v = 0.5f - r.z * k;
    }
    u *= static_cast<float>(width);
    v *= static_cast<float>(height);
    break;
  }
  case cubic:
    cubePosition(r, width, height, u, v);
    break;
  case spherical:
    // Close to the z axis atan2 has no meaningful angle, so u is fixed at the middle and v at the
    // top or bottom.
    if (r.x * r.x + r.y * r.y >= 1e-12f) {
      u = 0.5f + 0.5f * std::atan2(r.y, r.x) / pi;
      v = std::acos(std::clamp(r.z, -1.0f, 1.0f)) / pi;
    } else {
      u = 0.5f;
      v = r.z > 0.0f ? 0.0f : 1.0f;
    }
    u *= static_cast<float>(width);
    v *= static_cast<float>(height);
    break;
  case mirroredBall: {
    // For r = (0, -1, 0) m is 0 and the quotients are NaN, which the check at the end turns into
    // (0, 0).
    const float m = std::sqrt(r.x * r.x + (r.y + 1.0f) * (r.y + 1.0f) + r.z * r.z);
    u = (0.5f - 0.5f * r.x / m) * static_cast<float>(width);
    v = (0.5f - 0.5f * r.z / m) * static_cast<float>(height);
    break;
  }
  default:
    u = static_cast<float>(width) * uvw.x;
    v = static_cast<float>(height) * (1.0f - uvw.y);
    break;
  }
  if (!std::isfinite(u) || !std::isfinite(v))
    u = v = 0.0f;
}

Color HDRILookup::filter(const HDRIImage &image, float u, float v) const {
  if (image.empty())
    return Color(0.0f, 0.0f, 0.0f);
  const int width = image.width(), height = image.height();
  u = wrapLarge(u, width);
  v = wrapLarge(v, height);
  // Floor, not truncation, keeps the fraction positive: u = -0.25 gives fu = -1 and fx = 0.75, and
  // wrap sends -1 to the last column.
  const float fu = std::floor(u), fv = std::floor(v);
  const float fx = u - fu, fy = v - fv;
  int x0 = wrap(static_cast<int>(fu), width), y0 = wrap(static_cast<int>(fv), height);
  int x1 = x0 + 1 == width ? 0 : x0 + 1, y1 = y0 + 1 == height ? 0 : y0 + 1;
  // Flipping after the neighbours are chosen keeps each weight with its texel: at width 4, columns
  // 0 and 1 become 3 and 2.
  if (flipHorizontal) {
    x0 = width - 1 - x0;
    x1 = width - 1 - x1;
  }
  if (flipVertical) {
    y0 = height - 1 - y0;
    y1 = height - 1 - y1;
  }
  const float *row0 = image.row(y0), *row1 = image.row(y1);
  const float *t00 = row0 + 3 * x0, *t10 = row0 + 3 * x1, *t01 = row1 + 3 * x0, *t11 = row1 + 3 * x1;
  const auto blend = [&](int i) {
    return (1.0f - fy) * ((1.0f - fx) * t00[i] + fx * t10[i]) + fy * (fx * t11[i] + (1.0f - fx) * t01[i]);
  };
  return Color(blend(0), blend(1), blend(2));
}

Color HDRILookup::finish(const Color &c) const {
  if (multiplier == 1.0f && gamma == 1.0f)
    return c;
  Color out = c * multiplier;
  if (std::fabs(gamma - 1.0f) > 1e-6f && gamma != 0.0f) {
    const float inverse = 1.0f / gamma;
    out = Color(gammaChannel(out.r, inverse), gammaChannel(out.g, inverse), gammaChannel(out.b, inverse));
  }
  return out;
}

// One body for the whole lookup, run per shading sample: the processor then overlaps the texel
// fetches of successive lookups, which wait on memory far more than they compute.
[[gnu::flatten]] Color HDRILookup::lookUp(const HDRIImage &image, const Vector &d, const Vector &uvw) const {
  float u, v;
  position(d, uvw, image.width(), image.height(), u, v);
  return finish(filter(image, u, v));
}
