/*
 * Tests rays against small triangles, still or moving at constant velocity, and bounds and cuts
 * them for a tree. A still triangle passes a float box test before the exact one; a moving one is
 * first placed at the ray's time. Both end in the same corner test, which changes the ray record
 * only for a closer hit, so successive tests leave the nearest. Cutting shares one routine that
 * sorts corners and edge crossings onto the two sides of a plane.
 */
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

// Sorts three corners by their signed distances d to a plane: corner(i, below, above) for each
// (a corner on the plane goes to both), crossing(i, j, f) for each edge whose ends lie strictly
// on opposite sides, crossing at f along it.
template <class Corner, class Crossing>
void splitCorners(const float d[3], Corner corner, Crossing crossing) {
  for (int i = 0; i < 3; i++) corner(i, d[i] <= 0.0f, d[i] >= 0.0f);
  for (int i = 0; i < 3; i++) {
    const int j = (i + 1) % 3;
    // The strict sign test keeps the divisor nonzero: distances -1 and 3 give f = 1 / 4. An edge
    // with an end on the plane makes no crossing, as that corner already went to both sides.
    if (d[i] * d[j] < 0.0f) crossing(i, j, -d[i] / (d[j] - d[i]));
  }
}

}  // namespace

// An inverse component too large for float turns infinite here, which clears finite_ and makes
// mayMeet accept everything. originMagnitude_ and finite_ read members set before them, so the
// declaration order matters.
MicroTriangleRay::MicroTriangleRay(const RaycastRecord& rc)
    : inverse_(_mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(rc.invDirection)),
                             _mm_cvtpd_ps(_mm_load_sd(rc.invDirection + 2)))),
      origin_(_mm_setr_ps(rc.origin.x, rc.origin.y, rc.origin.z, 0.0f)),
      originMagnitude_(_mm_andnot_ps(_mm_set1_ps(-0.0f), origin_)),
      finite_(largest3(_mm_andnot_ps(_mm_set1_ps(-0.0f), inverse_)) <= std::numeric_limits<float>::max()) {}

int hitMicroTriangleCorners(GeometryGenerator* primitive, const Vector c[3], RaycastRecord* rc) {
  const TriangleRay ray{{rc->origin.x, rc->origin.y, rc->origin.z}, {rc->direction.x, rc->direction.y, rc->direction.z}};
  double t, u, v;
  // At equal distance the earlier hit stays, and a rejected triangle leaves the record untouched.
  if (!StaticTriangle::hit(c, ray, rc->segmentStart, rc->segmentEnd, t, u, v) || t >= rc->hit.distance) return 0;
  rc->hit.distance = t;
  rc->hit.bary[0] = static_cast<float>(1.0 - u - v);
  rc->hit.bary[1] = static_cast<float>(u);
  rc->hit.bary[2] = static_cast<float>(v);
  rc->hit.primitive = primitive;
  rc->hit.id = primitive->id;
  return 1;
}

BlockPool MicroTriangle::records(sizeof(MicroTriangle) + BlockPool::headerWordBytes, 1, kMicroTriangleCacheSlots);
BlockPool MovingMicroTriangle::records(sizeof(MovingMicroTriangle) + BlockPool::headerWordBytes, 1,
                                       kMicroTriangleCacheSlots);

Vector* MicroTriangle::getGNormal(Vector* out, RaycastRecord*) {
  *out = (p[1] - p[0]) ^ (p[2] - p[0]);
  return out;
}

int MicroTriangle::intersect(RaycastRecord* rc) { return intersect(rc, MicroTriangleRay(*rc)); }

void MicroTriangle::getBBox(Box& out) {
  out.init();
  for (const Vector& corner : p) out += corner;
}

void MicroTriangle::splitBox(int code, float value, Box& below, Box& above) {
  const int axis = code & 3;
  below.init();
  above.init();
  // Corners at 0, 0 and 4 cut at 1 give -1, -1 and 3: below gets two corners, above one, and both
  // get the two crossings.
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
  // Rounding can put a crossing slightly off the plane, so the cut side is set to value exactly.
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
  // Velocity is multiplied by the ray time itself, not by the time since t0, so b holds the
  // corners at time 0, even when t0 is later.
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
  return hitMicroTriangleCorners(this, c, rc);
}

void MovingMicroTriangle::getBBox(MovingBox& out) {
  out.init();
  out.t0 = t0;
  out.t1 = t1;
  for (int i = 0; i < 3; i++) {
    // Bases and velocities are bounded separately; at a time T from 0 up, the first box plus T
    // times the second encloses the corners.
    out.box[0] += b[i];
    out.box[1] += vel[i];
  }
}

void MovingMicroTriangle::splitBox(int code, float value, MovingBox& below, MovingBox& above) {
  const int axis = code & 3;
  // Code 5, for example, cuts the velocities on axis 1.
  const int which = (code >> 2) & 1;
  const Vector* compared = which ? vel : b;
  below.init();
  above.init();
  const auto grow = [&](MovingBox& part, const Vector& base, const Vector& velocity) {
    // The interval is widened only when a part receives a point, so a part that gets none keeps
    // the times init gave it.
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
        // The same f for base and velocity keeps the new point on the moving edge at every time,
        // not only where the cut was made.
        const Vector velocity = vel[i] + (vel[j] - vel[i]) * f;
        grow(below, base, velocity);
        grow(above, base, velocity);
      });
  below.box[which].pmax[axis] = value;
  above.box[which].pmin[axis] = value;
}
