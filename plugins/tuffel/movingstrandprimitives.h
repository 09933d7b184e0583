// How moving fur reaches the motion-blur tree: the static family's three levels over the time
// interval of one pair of geometry samples. Every strand is grown at both samples and kept as a
// base (its value extrapolated to time 0) plus a velocity per unit time, so that at a ray's time
// tau a value is base + tau velocity; boxes are moving boxes, and segments are intersected at the
// ray's time.
#pragma once

#include "sobrane/geometrygenerator.h"
#include "sobrane/vector.h"

class BlockPool;
class StrandGeometry;
class MovingStrand;

// getType of a moving segment.
constexpr int kMovingStrandSegmentType = 4128;

class MovingStrandSegment final : public KUtils::GeometryGenerator {
public:
  MovingStrandSegment *next = nullptr;

  static BlockPool &pool();

  // The ribbon's normal at the ray's time.
  KUtils::Vector *getGNormal(KUtils::Vector *out, KUtils::RaycastRecord *rc) override;
  KUtils::Vector *getNormal(KUtils::Vector *out, KUtils::RaycastRecord *rc) override { return getGNormal(out, rc); }
  // The ribbon at the ray's time, which must lie in the strand's interval (ends included), as one
  // quadrilateral whose edges hit; never hit by a ray that starts on this segment. The distance is
  // the ribbon's, as the static segment's, so that the nearest hit does not depend on the order of
  // the tests; the depth of the round strand at the hit, by which the hit's record moves the
  // distance toward the ray's origin, goes into the hit's third coordinate.
  int intersect(KUtils::RaycastRecord *rc) override;
  int getType() override { return kMovingStrandSegmentType; }
  void getBBox(KUtils::MovingBox &out) override;
  void splitBox(int code, float position, KUtils::MovingBox &left, KUtils::MovingBox &right) override;

private:
  MovingStrand &strand() const;
};

class MovingStrand final : public KUtils::GeometryGenerator {
public:
  MovingStrandSegment *segmentsHead = nullptr, *segmentsTail = nullptr;
  StrandGeometry *geometry = nullptr;
  float time0 = 0.0f;
  // Bases of the knot record: positions, s and t vectors.
  KUtils::Vector *basePositions = nullptr, *baseS = nullptr, *baseT = nullptr;
  float time1 = 0.0f;
  // Velocities of the knot record, following the bases.
  KUtils::Vector *velocityPositions = nullptr, *velocityS = nullptr, *velocityT = nullptr;
  int firstId = -1;  // of the segments; -1 until the first compile
  MovingStrand *next = nullptr;

  // Bytes a compile counts per strand: the object and its knot record.
  static int compiledBytes(int numKnots) { return 64 + 72 * numKnots; }
  static BlockPool &pool();

  int isGenerator() override { return 1; }
  void getBBox(KUtils::MovingBox &out) override;
  void splitBox(int code, float position, KUtils::MovingBox &left, KUtils::MovingBox &right) override;
  int compile(KUtils::GeometryCollector *collector, int threadIndex) override;
  int releaseCompiled(KUtils::GeometryCollector *collector, int threadIndex) override;
};

class MovingStrandFace final : public KUtils::GeometryGenerator {
public:
  MovingStrand *strandsHead = nullptr, *strandsTail = nullptr;
  int strandCount = 0;
  float time0 = 0.0f;
  KUtils::Vector corners0[3], normals0[3];  // world corners and normals at time0
  float time1 = 0.0f;
  KUtils::Vector corners1[3], normals1[3];  // at time1
  int firstId = -1;  // of the strand slots; -1 until the first compile

  // Sets the face up uncompiled: count strand slots of face faceId, grown by geometry's
  // generator at both samples.
  void setup(int count, const KUtils::Vector cornerPositions0[3], const KUtils::Vector cornerPositions1[3],
             const KUtils::Vector cornerNormals0[3], const KUtils::Vector cornerNormals1[3], float sampleTime0,
             float sampleTime1, StrandGeometry *geometry, int faceId);

  // As the static face's: the hit strand's root and place along it.
  KUtils::Vector *getHitStrandInfo(KUtils::Vector *out, const KUtils::RaycastRecord *rc, float &w) const;
  // The corner positions blended linearly between the samples at time.
  void interpolateFaceCorners(float time, KUtils::Vector out[3]) const;

  int isGenerator() override { return 1; }
  void getBBox(KUtils::MovingBox &out) override;
  void splitBox(int code, float position, KUtils::MovingBox &left, KUtils::MovingBox &right) override;
  int compile(KUtils::GeometryCollector *collector, int threadIndex) override;
  int releaseCompiled(KUtils::GeometryCollector *collector, int threadIndex) override;

private:
  StrandGeometry &geometry() const;
  // Strand slot i grown at both samples into bases (p, s, t) and velocities (vp, vs, vt); s, t, vs
  // and vt may all be absent. 0 when the slot yields no strand at either sample.
  int generateMoving(int i, KUtils::Vector *p, KUtils::Vector *s, KUtils::Vector *t, KUtils::Vector *vp,
                     KUtils::Vector *vs, KUtils::Vector *vt) const;
};
