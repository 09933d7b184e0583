/*
 * Turns one patch of a subdivision surface into displaced micro-triangles, still or moving, and
 * recovers the shading normal and base face of a hit on them. init stores the inputs, builds the
 * set-up and measures the bounds; compile walks every leaf and gives each micro-triangle the id
 * firstId plus its path. getNormal and getBaseBary subtract firstId from the hit's id to find the
 * leaf again, so they depend on an earlier compile.
 */
#include "displacement/subdivpatch.h"

#include <algorithm>
#include <cmath>

#include "displacement/displacementevaluator.h"
#include "displacement/subdivquadnode.h"
#include "displacement/subdivtrianglenode.h"
#include "sobrane/raycastrecord.h"

using KUtils::Box;
using KUtils::GeometryCollector;
using KUtils::GeometryGenerator;
using KUtils::MovingBox;
using KUtils::RaycastRecord;
using KUtils::Vector;

namespace {

// Hands a descent's leaves to a callable and, unless flat, displaces its vertices by the patch's
// displacement function.
template <class OnLeaf>
class PatchVisitor final : public SubdivVisitor {
public:
  PatchVisitor(const SubdivPatchBase& patch, int threadIndex, bool flat, OnLeaf& onLeaf)
      : patch(patch), threadIndex(threadIndex), flat(flat), onLeaf(onLeaf) {
    // The displacing descents, for bounds and compile, read only leaf positions; the flat one
    // serves getNormal, which also needs normals and coordinates.
    leafPositionsOnly = !flat;
  }

  void visitLeaf(const VectorPair pos[3], const VectorPair normal[3], const Vector coords[3], int path) override {
    onLeaf(pos, normal, coords, path);
  }
  void displaceVertices(int count, const VectorPair* pos, const VectorPair*, const Vector* coords,
                        float* distances) override {
    if (flat || !patch.evaluator) return;
    for (int i = 0; i < count; i++) distances[i] = patch.displacementAt(threadIndex, coords[i], pos[i].v[0]);
  }

private:
  const SubdivPatchBase& patch;
  int threadIndex;
  bool flat;
  OnLeaf& onLeaf;
};

Vector weighted(const Vector v[3], const float w[3]) { return v[0] * w[0] + v[1] * w[1] + v[2] * w[2]; }

// v turned to lie across normal n, at v's own length; false when (next to) nothing of it does.
bool tangentAcross(const Vector& v, const Vector& n, Vector& out) {
  // For v = (3, 0, 4) and n = (0, 0, 1), t is (3, 0, 0); scaling by 5/3 gives (5, 0, 0), as long
  // as v.
  const Vector t = v - n * (v * n);
  const float length = v.length(), across = t.length();
  if (!(length > 0.0f) || !(across > length * 1e-6f) || !std::isfinite(length / across)) return false;
  out = t * (length / across);
  return true;
}

}  // namespace

// The line is kept by its point at time 0: going from 4 at t0 = 1 to 8 at t1 = 3 gives velocity 2
// and base 2, and 2 + 2 * 3 is 8 again. Equal times give velocity 0 instead of a division by zero.
void motionLine(const Vector& start, const Vector& end, float t0, float t1, Vector& base, Vector& velocity) {
  velocity = t1 != t0 ? (end - start) * (1.0f / (t1 - t0)) : Vector(0.0f, 0.0f, 0.0f);
  base = start - velocity * t0;
}

int64_t SubdivPatchBase::init(bool isQuad, const int segments[4], const SubdivMesh& mesh, int index,
                              SubdivDisplacementEvaluator* function, int threadIndex, GeometryGenerator* meshOwner,
                              int patchId, const Vector* second, float start, float end) {
  owner = meshOwner;
  id = patchId;
  secondPositions = second;
  intervalStart = start;
  intervalEnd = end;
  firstId = -1;
  evaluator = function;
  const int64_t bytes = setup.init(isQuad, segments, mesh, index);
  // Comes last because measuring the bounds runs a whole displaced descent, which reads the
  // set-up, the evaluator, the second positions and the interval.
  computeBounds(threadIndex);
  return bytes;
}

int SubdivPatchBase::baseFaceAt(const Vector& c, Vector& bary) const {
  if (!setup.isQuad) {
    bary = c;
    return setup.faceIndex;
  }
  const SubdivEdge& d = setup.mesh->edges[static_cast<size_t>(setup.faceIndex)];
  // The diagonal is u + v = 1, and points on it go to the second face. (0.25, 0.25) gives weights
  // 0.25, 0.25, 0.5 on the second face, counted from the edge's slot; (0.75, 0.75) gives the same
  // three on the first.
  const float u = c.y, v = c.z;
  if (u + v <= 1.0f) {
    const int r = d.secondSlot;
    bary[r] = u;
    bary[(r + 1) % 3] = v;
    bary[(r + 2) % 3] = 1.0f - u - v;
    return d.secondFace;
  }
  const int r = d.firstSlot;
  bary[r] = 1.0f - u;
  bary[(r + 1) % 3] = 1.0f - v;
  bary[(r + 2) % 3] = u + v - 1.0f;
  return d.firstFace;
}

float SubdivPatchBase::displacementAt(int threadIndex, const Vector& c, const Vector& p) const {
  if (!evaluator) return 0.0f;
  Vector bary;
  const int face = baseFaceAt(c, bary);
  Vector out(0.0f, 0.0f, 0.0f);
  evaluator->evalDisplacement(&out, threadIndex, face, bary, p);
  return out.z;
}

int SubdivPatchBase::getBaseBary(const RaycastRecord* rc, float out[3]) const {
  // The leaf's parameter corners follow from depth and path alone, so no descent is needed here.
  const int path = rc->hit.id - firstId;
  Vector corners[3];
  if (setup.isQuad)
    subQuadTriangleCorners(setup.depth, path, corners);
  else
    subTriangleCorners(setup.depth, path, corners);
  Vector bary;
  const int face = baseFaceAt(weighted(corners, rc->hit.bary), bary);
  for (int k = 0; k < 3; k++) out[k] = bary[k];
  return face;
}

template <class OnLeaf>
void SubdivPatchBase::descend(int threadIndex, bool flat, const Vector* second, int path, OnLeaf onLeaf) const {
  PatchVisitor<OnLeaf> visitor(*this, threadIndex, flat, onLeaf);
  setup.descend(visitor, second, path);
}

template <class Record, class Make>
int SubdivPatchBase::compileInto(MicroTriangleSet<Record>& set, GeometryCollector* collector, int threadIndex,
                                 const Vector* second, Make make) {
  // The first compile asks for its starting id with a count of 0 and reserves the ids after the
  // descent, when the number made is known. Later compiles reuse firstId, so a leaf has the same
  // id each time.
  const bool reserving = firstId == -1;
  if (reserving) firstId = collector->reserveIds(0);
  BlockPool::Local pool(Record::pool());
  int made = 0;
  try {
    descend(threadIndex, false, second, -1, [&](const VectorPair pos[3], const VectorPair*, const Vector*, int path) {
      set.add(collector, threadIndex, make(pos, firstId + path, pool), this);
      made++;
    });
  } catch (...) {
    // Drops what was added before the throw. The starting id is forgotten only if this call took
    // it: a failed first compile starts afresh next time, while a failed later one keeps the
    // established ids.
    set.abandon(collector, threadIndex, this);
    if (reserving) firstId = -1;
    throw;
  }
  if (reserving) collector->reserveIds(made);
  return made;
}

// Relies on the hit naming the micro-triangle as its primitive; with the patch itself there, the
// call would come straight back here.
Vector* SubdivPatchBase::getGNormal(Vector* out, RaycastRecord* rc) { return rc->hit.primitive->getGNormal(out, rc); }

Vector* SubdivPatchBase::getNormal(Vector* out, RaycastRecord* rc) {
  const int path = rc->hit.id - firstId;
  const int threadIndex = evaluator ? evaluator->getThreadIndex(rc) : 0;
  const float* w = rc->hit.bary;
  // Undoes the halving of edges at each level, so the sampling step does not shrink with depth: at
  // depth 3 a coordinate difference of 0.125 becomes 1, and the samples lie 0.01 to either side.
  const float scale = static_cast<float>(1 << setup.depth);
  bool made = false;
  descend(threadIndex, true, secondPositions, path,
          [&](const VectorPair pos[3], const VectorPair normal[3], const Vector coords[3], int) {
            const Vector p = pos[0].v[1] * w[0] + pos[1].v[1] * w[1] + pos[2].v[1] * w[2];
            const Vector n = normal[0].v[1] * w[0] + normal[1].v[1] * w[1] + normal[2].v[1] * w[2];
            const Vector c = weighted(coords, w);
            Vector steps[2];
            for (int i = 0; i < 2; i++) {
              Vector t;
              // Leaving here keeps made false, so the result falls back to getGNormal.
              if (!tangentAcross((pos[i + 1].v[0] - pos[0].v[0]) * scale, n, t)) return;
              const Vector d = (coords[i + 1] - coords[0]) * scale;
              // The two samples lie 0.02 of t apart, so the tangent step has that length too, and
              // adding the height difference along n gives it the displaced surface's slope.
              steps[i] = t * 0.02f;
              if (evaluator) {
                const float above = displacementAt(threadIndex, c + d * 0.01f, p + t * 0.01f);
                const float below = displacementAt(threadIndex, c - d * 0.01f, p - t * 0.01f);
                steps[i] += n * (above - below);
              }
            }
            *out = steps[0] ^ steps[1];
            made = true;
          });
  return made ? out : getGNormal(out, rc);
}

void SubdivPatch::computeBounds(int threadIndex) {
  bounds.init();
  // Runs the same displaced descent as compile, so the box encloses the corners that compile will
  // produce.
  descend(threadIndex, false, nullptr, -1, [&](const VectorPair pos[3], const VectorPair*, const Vector*, int) {
    for (int k = 0; k < 3; k++) bounds += pos[k].v[0];
  });
}

void SubdivPatch::splitBox(int code, float value, Box& below, Box& above) {
  below = above = bounds;
  below.pmax[code & 3] = value;
  above.pmin[code & 3] = value;
}

int SubdivPatch::compile(GeometryCollector* collector, int threadIndex) {
  const int made =
      compileInto(microTriangles, collector, threadIndex, nullptr, [&](const VectorPair pos[3], int microId, BlockPool::Local& pool) {
        const Vector corners[3] = {pos[0].v[0], pos[1].v[0], pos[2].v[0]};
        return new (pool) MicroTriangle(this, microId, corners);
      });
  return made * static_cast<int>(sizeof(MicroTriangle));
}

int SubdivPatch::releaseCompiled(GeometryCollector* collector, int threadIndex) {
  return microTriangles.release(collector, threadIndex) * static_cast<int>(sizeof(MicroTriangle));
}

void MovingSubdivPatch::computeBounds(int threadIndex) {
  bounds.init();
  bounds.t0 = intervalStart;
  bounds.t1 = intervalEnd;
  descend(threadIndex, false, secondPositions, -1,
          [&](const VectorPair pos[3], const VectorPair*, const Vector*, int) {
            for (int k = 0; k < 3; k++) {
              Vector base, velocity;
              motionLine(pos[k].v[0], pos[k].v[1], intervalStart, intervalEnd, base, velocity);
              // Bases and velocities are bounded apart, from the same motionLine calls that
              // compile makes, so both parts of a micro-triangle's motion lie within their boxes.
              bounds.box[0] += base;
              bounds.box[1] += velocity;
            }
          });
}

void MovingSubdivPatch::splitBox(int code, float value, MovingBox& below, MovingBox& above) {
  below = above = bounds;
  // Code 6 selects box 1 and axis 2. For axis 3 there is nothing to cut, and both results keep the
  // whole bounds.
  const int selected = (code / 4) & 1, axis = code % 4;
  if (axis > 2) return;
  below.box[selected].pmax[axis] = value;
  above.box[selected].pmin[axis] = value;
}

int MovingSubdivPatch::compile(GeometryCollector* collector, int threadIndex) {
  const int made =
      compileInto(microTriangles, collector, threadIndex, secondPositions, [&](const VectorPair pos[3], int microId, BlockPool::Local& pool) {
        Vector bases[3], velocities[3];
        for (int k = 0; k < 3; k++)
          motionLine(pos[k].v[0], pos[k].v[1], intervalStart, intervalEnd, bases[k], velocities[k]);
        return new (pool) MovingMicroTriangle(this, microId, intervalStart, intervalEnd, bases, velocities);
      });
  return made * static_cast<int>(sizeof(MovingMicroTriangle));
}

int MovingSubdivPatch::releaseCompiled(GeometryCollector* collector, int threadIndex) {
  // Uses the same record size as compile, so both results are in bytes.
  return microTriangles.release(collector, threadIndex) * static_cast<int>(sizeof(MovingMicroTriangle));
}
