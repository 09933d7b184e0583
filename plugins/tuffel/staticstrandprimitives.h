// How static fur reaches the ray server: one face primitive per source face that grows strands,
// compiled by the tree when rays come near into one primitive per strand, which compiles into
// one segment per pair of consecutive knots. Faces keep no strand data and regenerate their
// strands whenever they need them; a strand keeps its knots in its geometry's record store while
// its face is compiled; segments are what rays hit, each a ribbon that turns to face the ray.
// Children's ids are one run per parent, reserved at the parent's first compile and kept across
// releases, so a child's index is its id minus the parent's firstId.
#pragma once

#include "sobrane/geometrygenerator.h"
#include "sobrane/vector.h"

class BlockPool;
class StrandGeometry;
class StaticStrand;

// getType of a static segment.
constexpr int kStaticStrandSegmentType = 2336;

class StaticStrandSegment final : public KUtils::GeometryGenerator {
public:
  StaticStrandSegment *next = nullptr;

  // Drawn from by the strand's compile.
  static BlockPool &pool();

  KUtils::Vector *getGNormal(KUtils::Vector *out, KUtils::RaycastRecord *rc) override;
  KUtils::Vector *getNormal(KUtils::Vector *out, KUtils::RaycastRecord *rc) override { return getGNormal(out, rc); }
  // Hits strictly inside the tested interval and outside the ribbon's edges and diagonal; never
  // within 1e-4 past the start of a ray that starts on this segment.
  int intersect(KUtils::RaycastRecord *rc) override;
  int getType() override { return kStaticStrandSegmentType; }
  void getBBox(KUtils::Box &out) override;
  void splitBox(int axis, float position, KUtils::Box &left, KUtils::Box &right) override;

private:
  StaticStrand &strand() const;
};

class StaticStrand final : public KUtils::GeometryGenerator {
public:
  StaticStrandSegment *segmentsHead = nullptr, *segmentsTail = nullptr;
  StrandGeometry *geometry = nullptr;
  // The knot record: numKnots positions, then the s vectors, then the t vectors.
  KUtils::Vector *positions = nullptr, *s = nullptr, *t = nullptr;
  int firstId = -1;  // of the segments; -1 until the first compile
  StaticStrand *next = nullptr;

  // Bytes a compile counts per strand: the object and its knot record.
  static int compiledBytes(int numKnots) { return 44 + 36 * numKnots; }
  // Drawn from by the face's compile.
  static BlockPool &pool();

  int isGenerator() override { return 1; }
  KUtils::Vector *getGNormal(KUtils::Vector *out, KUtils::RaycastRecord *rc) override;
  KUtils::Vector *getNormal(KUtils::Vector *out, KUtils::RaycastRecord *rc) override;
  void getBBox(KUtils::Box &out) override;
  void splitBox(int axis, float position, KUtils::Box &left, KUtils::Box &right) override;
  // One segment per pair of knots; 16 bytes each.
  int compile(KUtils::GeometryCollector *collector, int threadIndex) override;
  int releaseCompiled(KUtils::GeometryCollector *collector, int threadIndex) override;
};

class StaticStrandFace final : public KUtils::GeometryGenerator {
public:
  StaticStrand *strandsHead = nullptr, *strandsTail = nullptr;
  int firstId = -1;  // of the strand slots; -1 until the first compile
  int strandCount = 0;
  KUtils::Vector corners[3];  // world positions
  KUtils::Vector normals[3];  // world corner normals

  // Sets the face up uncompiled: strandCount slots grown from the given corners by geometry's
  // generator as face faceId.
  void setup(int count, const KUtils::Vector cornerPositions[3], const KUtils::Vector cornerNormals[3],
             StrandGeometry *geometry, int faceId);

  // The strand of rc's hit segment: its barycentric root on the face in out, and in w its place
  // along the strand, the segment index plus the along coordinate over numKnots.
  KUtils::Vector *getHitStrandInfo(KUtils::Vector *out, const KUtils::RaycastRecord *rc, float &w) const;

  int isGenerator() override { return 1; }
  KUtils::Vector *getGNormal(KUtils::Vector *out, KUtils::RaycastRecord *rc) override;
  KUtils::Vector *getNormal(KUtils::Vector *out, KUtils::RaycastRecord *rc) override;
  // Every strand slot's knots, padded by the thickness; empty when no slot grows a strand.
  void getBBox(KUtils::Box &out) override;
  void splitBox(int axis, float position, KUtils::Box &left, KUtils::Box &right) override;
  // One strand per slot that grows one, with its knot record.
  int compile(KUtils::GeometryCollector *collector, int threadIndex) override;
  // Frees the strands and their knot records; the bytes the compile counted.
  int releaseCompiled(KUtils::GeometryCollector *collector, int threadIndex) override;

private:
  StrandGeometry &geometry() const;
};
