/*
 * Looks up the strand maps at a barycentric point of a source face, for the strand generator. The
 * scalar lookups all end in evalMono and the two direction lookups in evalTilt, which differ only
 * in the map they pass. evalTilt also needs a frame to tilt in: it builds one around the given
 * direction, then lets computeUVBases replace it with the face's texture directions.
 */
#include "strandmapsampler.h"

#include "strandparams.h"
#include "strandshadecontext.h"

#include "geometry/statictransformedmesh.h"
#include "host/mtl.h"

#include <cmath>

using KUtils::Vector;

StrandMapSampler::StrandMapSampler(const StrandParams &params, const StaticTransformedMesh &placement)
    : params_(params), placement_(placement) {}

float StrandMapSampler::evalMono(Texmap *map, int face, const Vector &bary) const {
  // The scalar maps act as factors or as the density that a random number is compared with, so 1
  // leaves the strand unchanged when there is no map.
  if (map == nullptr) return 1.0f;
  StrandShadeContext context(placement_, face, bary);
  return map->EvalMono(context);
}

Vector &StrandMapSampler::evalTilt(Texmap *map, Vector &out, int face, const Vector &bary, const Vector &d,
                                   const Vector corners[3]) const {
  if (map == nullptr) {
    out = d;
    return out;
  }
  StrandShadeContext context(placement_, face, bary);
  const AColor c = map->EvalColor(context);
  // A direction along Z has no horizontal part to build the frame from; X stands in for it.
  const float horizontal = std::sqrt(d.x * d.x + d.y * d.y);
  Vector u = horizontal > 0.0f ? Vector(d.y, -d.x, 0.0f) / horizontal : Vector(1.0f, 0.0f, 0.0f);
  Vector v = KUtils::normalize(d ^ u);
  // The result can be ignored: without texture coordinates the call leaves u and v alone, and the
  // frame built around d stays in use.
  computeUVBases(*placement_.meshInfo, params_.mapChannel, face, corners, u, v);
  // Red and green are centred on 0.5: colour (0.5, 0.5, 1) gives d itself, and (1, 0.5, 1) gives d
  // + 0.5 u. The sum is not normalised here; generateStrand does that, and drops the strand when
  // the length is near 0.
  out = (c.r - 0.5f) * u + (c.g - 0.5f) * v + c.b * d;
  return out;
}

float StrandMapSampler::evalLength(int face, const Vector &bary, const Vector &, const Vector &) const {
  return evalMono(params_.lengthMap, face, bary);
}

Vector &StrandMapSampler::evalDirection(Vector &out, int face, const Vector &bary, const Vector &, const Vector &d,
                                        const Vector corners[3]) const {
  return evalTilt(params_.directionMap, out, face, bary, d, corners);
}

Vector &StrandMapSampler::evalInitialDirection(Vector &out, int face, const Vector &bary, const Vector &,
                                               const Vector &d, const Vector corners[3]) const {
  return evalTilt(params_.initialDirectionMap, out, face, bary, d, corners);
}

float StrandMapSampler::evalBend(int face, const Vector &bary, const Vector &, const Vector &) const {
  return evalMono(params_.bendMap, face, bary);
}

float StrandMapSampler::evalGravity(int face, const Vector &bary, const Vector &, const Vector &) const {
  return evalMono(params_.gravityMap, face, bary);
}

float StrandMapSampler::evalDensity(int face, const Vector &bary, const Vector &, const Vector &) const {
  return evalMono(params_.densityMap, face, bary);
}

float StrandMapSampler::evalThickness(int face, const Vector &bary, const Vector &, const Vector &) const {
  return evalMono(params_.thicknessMap, face, bary);
}

namespace {

// out = e / t when |t| > 1e-6; false, with out untouched, otherwise.
bool edgeRate(const Vector &e, float t, Vector &out) {
  if (std::fabs(t) <= 1e-6f) return false;
  out = e / t;
  return true;
}

// Skipping tiny lengths keeps the zero vectors set by computeUVBases at zero instead of dividing 0
// by 0.
void normalizeLong(Vector &v) {
  const float length = v.length();
  if (length > 1e-12f) v /= length;
}

}  // namespace

int computeUVBases(const StaticMeshInfo &mesh, int channel, int face, const Vector p[3], Vector &dPdu,
                   Vector &dPdv) {
  Vector t[3];
  if (!mesh.getTexCoords(t, channel, face, 0)) return 0;
  const float du1 = t[1].x - t[0].x, dv1 = t[1].y - t[0].y;
  const float du2 = t[2].x - t[0].x, dv2 = t[2].y - t[0].y;
  const Vector e1 = p[1] - p[0], e2 = p[2] - p[0];
  const float det = du1 * dv2 - du2 * dv1;
  if (std::fabs(det) >= 1e-12f) {
    // Solves e1 = du1 dPdu + dv1 dPdv and e2 = du2 dPdu + dv2 dPdv by Cramer's rule. With
    // coordinates (0,0), (2,0), (0,1) the determinant is 2, so dPdu is e1 / 2 and dPdv is e2.
    dPdu = (e1 * dv2 - e2 * dv1) / det;
    dPdv = (e2 * du1 - e1 * du2) / det;
  } else {
    // The second edge is tried only when the first has almost no change in that coordinate.
    // Coordinates that all share one v leave dPdv zero, so green then has no effect on the tilt.
    if (!edgeRate(e1, du1, dPdu) && !edgeRate(e2, du2, dPdu)) dPdu = Vector(0.0f, 0.0f, 0.0f);
    if (!edgeRate(e1, dv1, dPdv) && !edgeRate(e2, dv2, dPdv)) dPdv = Vector(0.0f, 0.0f, 0.0f);
  }
  normalizeLong(dPdu);
  normalizeLong(dPdv);
  return 1;
}
