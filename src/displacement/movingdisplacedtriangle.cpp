/*
 * Turns one base triangle with linearly moving corners and normals into displaced micro triangles,
 * and bounds and shades them. init stores the motion as values at time 0 plus velocities and
 * samples the displacement at both interval ends for a height range, which getBBox then relies on.
 * compile walks the same grid, and its micro triangle ids let getBaseBary map a hit back to the
 * whole face. So init has to run first, and compile before a hit is shaded.
 */
#include "displacement/movingdisplacedtriangle.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "displacement/displacedgrid.h"
#include "displacement/displacedtriangle.h"
#include "displacement/displacementevaluator.h"
#include "sobrane/raycastrecord.h"

using KUtils::GeometryCollector;
using KUtils::GeometryGenerator;
using KUtils::MovingBox;
using KUtils::RaycastRecord;
using KUtils::Vector;
using displacedgrid::weighted;

namespace {

// A grid point's displaced positions at both ends of the interval and its height at the start.
struct MovingVertex {
  Vector start, end;
  float startHeight = 0.0f;
  MovingVertex operator*(float f) const { return {start * f, end * f, startHeight * f}; }
  MovingVertex operator+(const MovingVertex& o) const {
    return {start + o.start, end + o.end, startHeight + o.startHeight};
  }
};

}  // namespace

void MovingDisplacedTriangle::init(MovingDisplacementEvaluator* function, const int segments[3],
                                   const Vector cornersAtT0[3], const Vector normalsAtT0[3],
                                   const Vector cornersAtT1[3], const Vector normalsAtT1[3], float start, float end,
                                   int threadIndex, GeometryGenerator* mesh, int faceId) {
  evaluator = function;
  owner = mesh;
  id = faceId;
  t0 = start;
  t1 = end;
  firstMicroId = -1;
  // An interval without length keeps the face where it starts.
  const float perTime = end != start ? 1.0f / (end - start) : 0.0f;
  for (int k = 0; k < 3; k++) {
    cornerVelocity[k] = (cornersAtT1[k] - cornersAtT0[k]) * perTime;
    // The base is extrapolated back to time 0, so cornersAt takes absolute times. A coordinate
    // going from 10 at time 2 to 14 at time 4 has velocity 2 and base 6, which gives 12 at time 3.
    cornerBase[k] = cornersAtT0[k] - cornerVelocity[k] * start;
    normalVelocity[k] = (normalsAtT1[k] - normalsAtT0[k]) * perTime;
    normalBase[k] = normalsAtT0[k] - normalVelocity[k] * start;
    edgeLevels[k] = static_cast<uint8_t>(std::min(edgeLevel(segments[k]), kMovingMaxLevel));
  }
  minHeight = 1e20f;
  maxHeight = -1e20f;
  // Sampling reads the evaluator, owner, corner motion and edge levels, so all of them must be set
  // by this point.
  const int g = gridSize();
  for (int j = 0; j <= g; j++)
    for (int i = 0; i <= g - j; i++)
      for (float time : {t0, t1}) {
        const float h = sampleGrid(threadIndex, i, j, time, g).z;
        minHeight = std::min(minHeight, h);
        maxHeight = std::max(maxHeight, h);
      }
  // A face whose height extremes are both almost zero drops to level 0 on every edge, so gridSize
  // becomes 1.
  if (!(std::fabs(minHeight) + std::fabs(maxHeight) >= 1e-6f)) std::fill(edgeLevels, edgeLevels + 3, uint8_t{0});
  // Widening by a relative and an absolute part leaves room for rounding and gives a flat face
  // some thickness: heights 0 to 2 become about -0.00001 to 2.00003.
  minHeight -= (std::fabs(minHeight) + 1.0f) * 1e-5f;
  maxHeight += (std::fabs(maxHeight) + 1.0f) * 1e-5f;
}

int MovingDisplacedTriangle::gridSize() const {
  // The finest edge sets the grid for the whole face: levels 1, 3 and 2 give 8 segments.
  return 1 << std::max({edgeLevels[0], edgeLevels[1], edgeLevels[2]});
}

int MovingDisplacedTriangle::face() { return owner ? owner->getFaceIndex(this) : 0; }

void MovingDisplacedTriangle::cornersAt(float time, Vector out[3]) const {
  for (int k = 0; k < 3; k++) out[k] = cornerBase[k] + cornerVelocity[k] * time;
}

Vector MovingDisplacedTriangle::sampleGrid(int threadIndex, int i, int j, float time, int g) {
  return displacedgrid::continuousSample(edgeLevels, i, j, g,
                                         [&](float w1, float w2) { return sampleAt(threadIndex, w1, w2, time); });
}

Vector MovingDisplacedTriangle::sampleAt(int threadIndex, float w1, float w2, float time) {
  Vector corners[3];
  cornersAt(time, corners);
  // Corner 0 takes what the other two weights leave, so w1 = 0.25 and w2 = 0.5 give it 0.25.
  const float w[3] = {1.0f - w1 - w2, w1, w2};
  Vector out;
  evaluator->evalDisplacement(&out, threadIndex, face(), w1, w2, weighted(corners, w), time);
  return out;
}

Vector* MovingDisplacedTriangle::getGNormal(Vector* out, RaycastRecord* rc) {
  return rc->hit.primitive->getGNormal(out, rc);
}

void MovingDisplacedTriangle::getBaseBary(float out[3], const RaycastRecord* rc) const {
  // Subtracting the first id recovers the offset compile added, which is meaningful only while
  // gridSize is unchanged since then.
  displacedgrid::localBary(rc->hit.id - firstMicroId, gridSize(), rc->hit.bary, out);
}

Vector* MovingDisplacedTriangle::getNormal(Vector* out, RaycastRecord* rc) {
  float l[3];
  getBaseBary(l, rc);
  const float time = rc->time;
  Vector corners[3];
  cornersAt(time, corners);
  const int faceIndex = face();
  Vector n;
  evaluator->getSmoothNormal(&n, nullptr, faceIndex, l[1], l[2], time);
  const int thread = rc->threadIndex;
  const bool made = displacedgrid::shadingNormal(
      l, weighted(corners, l), cornerBase[1] - cornerBase[0], cornerBase[2] - cornerBase[0], n,
      [&](float w1, float w2, const Vector& p) {
        Vector sample;
        evaluator->evalDisplacement(&sample, thread, faceIndex, w1, w2, p, time);
        return sample.z;
      },
      *out);
  // Without a usable shading normal, the geometric normal of the primitive that was hit stands in.
  return made ? out : getGNormal(out, rc);
}

void MovingDisplacedTriangle::getBBox(MovingBox& out) {
  out.init();
  out.t0 = std::min(t0, t1);
  out.t1 = std::max(t0, t1);
  const float perTime = t1 != t0 ? 1.0f / (t1 - t0) : 0.0f;
  Vector startCorners[3], endCorners[3];
  cornersAt(t0, startCorners);
  cornersAt(t1, endCorners);
  for (int k = 0; k < 3; k++) {
    const Vector startNormal = normalBase[k] + normalVelocity[k] * t0;
    const Vector endNormal = normalBase[k] + normalVelocity[k] * t1;
    // A micro vertex's base and velocity are linear in its start and end points, so trying both
    // height extremes at each end, four motions per corner, bounds the vertices between them too.
    for (float h0 : {minHeight, maxHeight})
      for (float h1 : {minHeight, maxHeight}) {
        const Vector p0 = startCorners[k] + startNormal * h0;
        const Vector velocity = (endCorners[k] + endNormal * h1 - p0) * perTime;
        // box[0] bounds positions extrapolated to time 0 and box[1] bounds velocities, matching
        // the form of the micro triangles.
        out.box[0] += p0 - velocity * t0;
        out.box[1] += velocity;
      }
  }
}

void MovingDisplacedTriangle::splitBox(int code, float value, MovingBox& below, MovingBox& above) {
  getBBox(below);
  above = below;
  // Bit 2 of code picks the position or velocity box and the low two bits the axis, which must be
  // 0 to 2; code 6 cuts the velocity box along z.
  const int selected = (code >> 2) & 1, axis = code & 3;
  below.box[selected].pmax[axis] = value;
  above.box[selected].pmin[axis] = value;
}

int MovingDisplacedTriangle::compile(GeometryCollector* collector, int threadIndex) {
  const float water = evaluator->getWaterLevel(threadIndex);
  const int g = gridSize();
  // Ids are reserved once after init, so compiling again after a release reuses the same run.
  if (firstMicroId == -1) firstMicroId = collector->reserveIds(microIdRun(g));
  std::vector<MovingVertex> rows(2 * (g + 1));
  const float perTime = t1 != t0 ? 1.0f / (t1 - t0) : 0.0f;
  Vector startCorners[3], endCorners[3], startNormals[3], endNormals[3];
  cornersAt(t0, startCorners);
  cornersAt(t1, endCorners);
  for (int k = 0; k < 3; k++) {
    startNormals[k] = normalBase[k] + normalVelocity[k] * t0;
    endNormals[k] = normalBase[k] + normalVelocity[k] * t1;
  }
  int made = 0;
  try {
    displacedgrid::walkTriangles(
        g, rows.data(), rows.data() + g + 1,
        [&](int j, MovingVertex* row) {
          for (int i = 0; i <= g - j; i++)
            row[i] = displacedgrid::continuousSample(edgeLevels, i, j, g, [&](float w1, float w2) {
              const float w[3] = {1.0f - w1 - w2, w1, w2};
              const float h0 = sampleAt(threadIndex, w1, w2, t0).z;
              const float h1 = sampleAt(threadIndex, w1, w2, t1).z;
              // The blended normal is not renormalised, which keeps the vertex a weighted mean of
              // displaced corners, as the bounds in getBBox assume.
              return MovingVertex{weighted(startCorners, w) + weighted(startNormals, w) * h0,
                                  weighted(endCorners, w) + weighted(endNormals, w) * h1, h0};
            });
          return g - j + 1;
        },
        [&](const MovingVertex& a, const MovingVertex& b, const MovingVertex& c, int offset) {
          // Only heights at the interval's start decide, and all three must lie below the water. A
          // dropped triangle leaves its id unused, so the others keep theirs.
          if (water > a.startHeight && water > b.startHeight && water > c.startHeight) return;
          Vector bases[3], velocities[3];
          const MovingVertex* corners[3] = {&a, &b, &c};
          for (int k = 0; k < 3; k++) {
            velocities[k] = (corners[k]->end - corners[k]->start) * perTime;
            bases[k] = corners[k]->start - velocities[k] * t0;
          }
          microTriangles.add(collector, threadIndex,
                             new MovingMicroTriangle(this, firstMicroId + offset, t0, t1, bases, velocities), this);
          made++;
        });
  } catch (...) {
    // If sampling or allocation throws midway, the triangles added so far are given up before the
    // exception goes on.
    microTriangles.abandon(collector, threadIndex, this);
    throw;
  }
  return made * static_cast<int>(sizeof(MovingMicroTriangle));
}

int MovingDisplacedTriangle::releaseCompiled(GeometryCollector* collector, int threadIndex) {
  return microTriangles.release(collector, threadIndex) * static_cast<int>(sizeof(MovingMicroTriangle));
}
