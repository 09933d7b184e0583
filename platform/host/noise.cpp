#include "host/noise.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr float gradients[12][3] = {{1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0}, {1, 0, 1}, {-1, 0, 1},
                                    {1, 0, -1}, {-1, 0, -1}, {0, 1, 1}, {0, -1, 1}, {0, 1, -1}, {0, -1, -1}};

// A fixed integer hash of a lattice point (a 32-bit mix of its coordinates).
uint32_t hashLattice(int32_t x, int32_t y, int32_t z) {
  uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u ^
               static_cast<uint32_t>(z) * 0xcb1ab31fu;
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  h ^= h >> 16;
  return h;
}

float ramp(int32_t x, int32_t y, int32_t z, float dx, float dy, float dz) {
  const float *g = gradients[hashLattice(x, y, z) % 12];
  return g[0] * dx + g[1] * dy + g[2] * dz;
}

float fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

float lerp(float a, float b, float t) { return a + t * (b - a); }

} // namespace

float noise3(const Point3 &p) {
  const float fx = std::floor(p.x), fy = std::floor(p.y), fz = std::floor(p.z);
  // Coordinates beyond the int range (and NaN) have no lattice cell: the noise is 0 there.
  constexpr float limit = 2.0e9f;
  if (!(std::fabs(fx) < limit && std::fabs(fy) < limit && std::fabs(fz) < limit))
    return 0.0f;
  const int32_t x = static_cast<int32_t>(fx), y = static_cast<int32_t>(fy), z = static_cast<int32_t>(fz);
  const float dx = p.x - fx, dy = p.y - fy, dz = p.z - fz;
  const float u = fade(dx), v = fade(dy), w = fade(dz);
  const float x00 = lerp(ramp(x, y, z, dx, dy, dz), ramp(x + 1, y, z, dx - 1, dy, dz), u);
  const float x10 = lerp(ramp(x, y + 1, z, dx, dy - 1, dz), ramp(x + 1, y + 1, z, dx - 1, dy - 1, dz), u);
  const float x01 = lerp(ramp(x, y, z + 1, dx, dy, dz - 1), ramp(x + 1, y, z + 1, dx - 1, dy, dz - 1), u);
  const float x11 =
      lerp(ramp(x, y + 1, z + 1, dx, dy - 1, dz - 1), ramp(x + 1, y + 1, z + 1, dx - 1, dy - 1, dz - 1), u);
  // The corner ramps reach at most 2 in magnitude inside a cell; halving keeps the result in
  // [-1, 1].
  return 0.5f * lerp(lerp(x00, x10, v), lerp(x01, x11, v), w);
}
