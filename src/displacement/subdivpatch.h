// The primitives of subdivision displacement: a triangle patch (one base face) or a quad patch
// (two base faces across a hidden diagonal) of a SubdivMesh, refined by Loop subdivision down to
// its depth when the ray server compiles it, displaced along the limit normal, and handed to the
// tree as micro-triangles whose ids are the patch's first id plus the path of their leaf.
//
// SubdivPatch is for meshes that do not move; MovingSubdivPatch refines the positions at both ends
// of its motion interval at once. compile, release and computeBounds of one patch never overlap
// (the ray server sees to it); getNormal and getBaseBary only read and run on any thread.
#pragma once

#include <cstdint>

#include "displacement/subdivpatchsetup.h"
#include "raycast/microtriangle.h"
#include "sobrane/geometrygenerator.h"
#include "sobrane/vector.h"

class SubdivDisplacementEvaluator;

// What both patch kinds share: the set-up, the ids, the displacement sampling and the hit answers.
class SubdivPatchBase : public KUtils::GeometryGenerator {
public:
  int firstId = -1;  // the id of the leaf with path 0; -1 until the first compile
  SubdivPatchSetup setup;
  const KUtils::Vector* secondPositions = nullptr;  // parallel to the mesh's positions, or null
  float intervalStart = 0.0f, intervalEnd = 0.0f;
  SubdivDisplacementEvaluator* evaluator = nullptr;  // null: no displacement

  // Fills the patch of the triangle on face index or of the quad on diagonal edge index, the edge
  // levels from the patch edges' segment counts, sets firstId to -1 and computes the bounds on
  // thread. Returns the bytes of the corner rings.
  int64_t init(bool isQuad, const int segments[4], const SubdivMesh& mesh, int index,
               SubdivDisplacementEvaluator* function, int threadIndex, KUtils::GeometryGenerator* meshOwner,
               int patchId, const KUtils::Vector* second, float start, float end);
  // Recomputes the bounds: the box of every corner of the full refinement, displaced.
  virtual void computeBounds(int threadIndex) = 0;

  int depth() const { return setup.depth; }
  // The base face under patch coordinates c (a barycentric triple on a triangle patch, (0, u, v)
  // on a quad patch) and the barycentric triple there. A quad maps u + v <= 1 to the diagonal's
  // second face, the rest to its first.
  int baseFaceAt(const KUtils::Vector& c, KUtils::Vector& bary) const;
  // The displacement distance at patch coordinates c and world point p; 0 without an evaluator.
  float displacementAt(int threadIndex, const KUtils::Vector& c, const KUtils::Vector& p) const;
  // The base face of a hit on one of the patch's micro-triangles and the hit's weights there.
  int getBaseBary(const KUtils::RaycastRecord* rc, float out[3]) const;

  int isGenerator() override { return 1; }
  // The hit micro-triangle's own normal.
  KUtils::Vector* getGNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
  // The displaced shading normal at the hit, not normalised, by one descent along the hit's path:
  // the cross product of two steps of a hundredth of the leaf's edges, scaled to the patch, across
  // the displaced surface. A leaf edge with no part across the limit normal gives the
  // micro-triangle's normal instead.
  KUtils::Vector* getNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;

protected:
  ~SubdivPatchBase() = default;
  // Runs the descent over every leaf (path -1) or one, handing leaves to onLeaf(pos, normals,
  // coords, path). Unless flat, the vertices are displaced and onLeaf reads the positions and the
  // path only: its normals and coords are not gathered.
  template <class OnLeaf>
  void descend(int threadIndex, bool flat, const KUtils::Vector* second, int path, OnLeaf onLeaf) const;
  // The compile's descent: one record per leaf from make(corner positions, id, the record pool's
  // Local for the run) into set, handed to collector. The first compile takes firstId from reserveIds(0), the next free id, and then
  // reserves as many ids as it made. Returns the number made.
  template <class Record, class Make>
  int compileInto(MicroTriangleSet<Record>& set, KUtils::GeometryCollector* collector, int threadIndex,
                  const KUtils::Vector* second, Make make);
};

class SubdivPatch final : public SubdivPatchBase {
public:
  MicroTriangleSet<MicroTriangle> microTriangles;  // of the last compile
  KUtils::Box bounds;

  void computeBounds(int threadIndex) override;
  int getType() override { return KUtils::kSubdivisionPatchPrimitive; }
  using GeometryGenerator::getBBox;
  void getBBox(KUtils::Box& out) override { out = bounds; }
  // Copies of the bounds, below ending and above starting at value on axis code & 3.
  using GeometryGenerator::splitBox;
  void splitBox(int code, float value, KUtils::Box& below, KUtils::Box& above) override;
  // One micro-triangle per leaf (two per leaf quad), ids from firstId, which the first compile
  // takes; the micro-triangle record size times the number made.
  int compile(KUtils::GeometryCollector* collector, int threadIndex) override;
  // Tells collector of every micro-triangle and frees it; the bytes compile gave. Ids stay.
  int releaseCompiled(KUtils::GeometryCollector* collector, int threadIndex) override;
};

class MovingSubdivPatch final : public SubdivPatchBase {
public:
  MicroTriangleSet<MovingMicroTriangle> microTriangles;  // of the last compile
  KUtils::MovingBox bounds;

  // Bounds the motion lines of every corner: box[0] their points at time 0, box[1] their
  // velocities.
  void computeBounds(int threadIndex) override;
  int getType() override { return KUtils::kSubdivisionPatch2Primitive; }
  using GeometryGenerator::getBBox;
  void getBBox(KUtils::MovingBox& out) override { out = bounds; }
  // Copies of the bounds cut on component code % 4 of box code / 4.
  using GeometryGenerator::splitBox;
  void splitBox(int code, float value, KUtils::MovingBox& below, KUtils::MovingBox& above) override;
  // As SubdivPatch's, with moving micro-triangles from the first positions to the second.
  int compile(KUtils::GeometryCollector* collector, int threadIndex) override;
  int releaseCompiled(KUtils::GeometryCollector* collector, int threadIndex) override;
};

// The line start + t·velocity through start at t0 and end at t1; standing at start when the
// interval has no length.
void motionLine(const KUtils::Vector& start, const KUtils::Vector& end, float t0, float t1, KUtils::Vector& base,
                KUtils::Vector& velocity);
