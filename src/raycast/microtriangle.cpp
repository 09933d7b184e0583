#include "raycast/microtriangle.h"

#include <immintrin.h>

#include <limits>

#include "raycast/statictriangle.h"
#include "sobrane/raycastrecord.h"

using KUtils::Box;
using KUtils::GeometryGenerator;
using KUtils::MovingBox;
using KUtils::RaycastRecord;
using KUtils::Vector;

namespace {

// The static tree's triangle test on the corners; writes a hit closer than the record's into it.
inline int hitCorners(GeometryGenerator* primitive, const Vector c[3], RaycastRecord* rc) {
  const TriangleRay ray{{rc->origin.x, rc->origin.y, rc->origin.z}, {rc->direction.x, rc->direction.y, rc->direction.z}};
  double t, u, v;
  if (!StaticTriangle::hit(c, ray, rc->segmentStart, rc->segmentEnd, t, u, v) || t >= rc->hit.distance) return 0;
  rc->hit.distance = t;
  rc->hit.bary[0] = static_cast<float>(1.0 - u - v);
  rc->hit.bary[1] = static_cast<float>(u);
  rc->hit.bary[2] = static_cast<float>(v);
  rc->hit.primitive = primitive;
  rc->hit.id = primitive->id;
  return 1;
}

// x, y and z of v in the low three lanes; the fourth lane holds whatever follows v in memory.
__m128 lanes(const Vector& v) { return _mm_loadu_ps(&v.x); }
float largest3(__m128 v) {
  return _mm_cvtss_f32(_mm_max_ss(_mm_max_ss(v, _mm_shuffle_ps(v, v, 1)), _mm_shuffle_ps(v, v, 2)));
}
float smallest3(__m128 v) {
  return _mm_cvtss_f32(_mm_min_ss(_mm_min_ss(v, _mm_shuffle_ps(v, v, 1)), _mm_shuffle_ps(v, v, 2)));
}

// False only when the ray's line clearly misses the corners' box, in float arithmetic: the box is
// widened by 4e-6 of the largest coordinate involved, several times what float rounding moves it
// by and far more than the exact test's own rounding, so a triangle the exact test would hit is
// never turned down. Most micro-triangles of a leaf a ray passes through cost only this. A ray
// whose inverse direction is not finite in float goes to the exact test. c are a record's corners,
// so that the word after the last one is still the record's.
inline bool lineMayMeetBox(const Vector c[3], const RaycastRecord* rc) {
  const __m128 inv = _mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(rc->invDirection)),
                                   _mm_cvtpd_ps(_mm_load_sd(rc->invDirection + 2)));
  const __m128 p0 = lanes(c[0]), p1 = lanes(c[1]), p2 = lanes(c[2]), origin = lanes(rc->origin);
  const __m128 lo = _mm_min_ps(_mm_min_ps(p0, p1), p2), hi = _mm_max_ps(_mm_max_ps(p0, p1), p2);
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 magnitude =
      _mm_max_ps(_mm_max_ps(_mm_andnot_ps(sign, lo), _mm_andnot_ps(sign, hi)), _mm_andnot_ps(sign, origin));
  const __m128 margin = _mm_set1_ps(4e-6f * largest3(magnitude));
  const __m128 a = _mm_mul_ps(_mm_sub_ps(_mm_sub_ps(lo, origin), margin), inv);
  const __m128 b = _mm_mul_ps(_mm_add_ps(_mm_sub_ps(hi, origin), margin), inv);
  if (largest3(_mm_min_ps(a, b)) <= smallest3(_mm_max_ps(a, b))) return true;
  // Not finite: the lanes' products may be undefined.
  return !(largest3(_mm_andnot_ps(sign, inv)) <= std::numeric_limits<float>::max());
}

// Sorts three corners by their signed distances d to a plane: corner(i, below, above) for each
// (a corner on the plane goes to both), crossing(i, j, f) for each edge whose ends lie strictly
// on opposite sides, crossing at f along it.
template <class Corner, class Crossing>
void splitCorners(const float d[3], Corner corner, Crossing crossing) {
  for (int i = 0; i < 3; i++) corner(i, d[i] <= 0.0f, d[i] >= 0.0f);
  for (int i = 0; i < 3; i++) {
    const int j = (i + 1) % 3;
    if (d[i] * d[j] < 0.0f) crossing(i, j, -d[i] / (d[j] - d[i]));
  }
}

}  // namespace

BlockPool MicroTriangle::records(sizeof(MicroTriangle) + BlockPool::headerWordBytes, 1, kMicroTriangleCacheSlots);
BlockPool MovingMicroTriangle::records(sizeof(MovingMicroTriangle) + BlockPool::headerWordBytes, 1,
                                       kMicroTriangleCacheSlots);

Vector* MicroTriangle::getGNormal(Vector* out, RaycastRecord*) {
  *out = (p[1] - p[0]) ^ (p[2] - p[0]);
  return out;
}

int MicroTriangle::intersect(RaycastRecord* rc) {
  if (id == rc->skipId && owner == rc->skipOwner) return 0;
  if (!lineMayMeetBox(p, rc)) return 0;
  return hitCorners(this, p, rc);
}

void MicroTriangle::getBBox(Box& out) {
  out.init();
  for (const Vector& corner : p) out += corner;
}

void MicroTriangle::splitBox(int code, float value, Box& below, Box& above) {
  const int axis = code & 3;
  below.init();
  above.init();
  const float d[3] = {p[0][axis] - value, p[1][axis] - value, p[2][axis] - value};
  splitCorners(
      d,
      [&](int i, bool isBelow, bool isAbove) {
        if (isBelow) below += p[i];
        if (isAbove) above += p[i];
      },
      [&](int i, int j, float f) {
        const Vector q = p[i] + (p[j] - p[i]) * f;
        below += q;
        above += q;
      });
  below.pmax[axis] = value;
  above.pmin[axis] = value;
}

MovingMicroTriangle::MovingMicroTriangle(GeometryGenerator* triangleOwner, int triangleId, float start, float end,
                                         const Vector bases[3], const Vector velocities[3])
    : t0(start), t1(end), b{bases[0], bases[1], bases[2]}, vel{velocities[0], velocities[1], velocities[2]} {
  owner = triangleOwner;
  id = triangleId;
}

void MovingMicroTriangle::cornersAt(float time, Vector out[3]) const {
  for (int i = 0; i < 3; i++) out[i] = b[i] + vel[i] * time;
}

Vector* MovingMicroTriangle::getGNormal(Vector* out, RaycastRecord* rc) {
  Vector c[3];
  cornersAt(rc->time, c);
  *out = (c[1] - c[0]) ^ (c[2] - c[0]);
  return out;
}

int MovingMicroTriangle::intersect(RaycastRecord* rc) {
  if ((id == rc->skipId && owner == rc->skipOwner) || rc->time < t0 || rc->time > t1) return 0;
  Vector c[3];
  cornersAt(rc->time, c);
  return hitCorners(this, c, rc);
}

void MovingMicroTriangle::getBBox(MovingBox& out) {
  out.init();
  out.t0 = t0;
  out.t1 = t1;
  for (int i = 0; i < 3; i++) {
    out.box[0] += b[i];
    out.box[1] += vel[i];
  }
}

void MovingMicroTriangle::splitBox(int code, float value, MovingBox& below, MovingBox& above) {
  const int axis = code & 3;
  const int which = (code >> 2) & 1;
  const Vector* compared = which ? vel : b;
  below.init();
  above.init();
  const auto grow = [&](MovingBox& part, const Vector& base, const Vector& velocity) {
    if (t0 < part.t0) part.t0 = t0;
    if (t1 > part.t1) part.t1 = t1;
    part.box[0] += base;
    part.box[1] += velocity;
  };
  const float d[3] = {compared[0][axis] - value, compared[1][axis] - value, compared[2][axis] - value};
  splitCorners(
      d,
      [&](int i, bool isBelow, bool isAbove) {
        if (isBelow) grow(below, b[i], vel[i]);
        if (isAbove) grow(above, b[i], vel[i]);
      },
      [&](int i, int j, float f) {
        const Vector base = b[i] + (b[j] - b[i]) * f;
        const Vector velocity = vel[i] + (vel[j] - vel[i]) * f;
        grow(below, base, velocity);
        grow(above, base, velocity);
      });
  below.box[which].pmax[axis] = value;
  above.box[which].pmin[axis] = value;
}
