// The primitive of 3D-mapping displacement for a face of a moving mesh: its corners and normals
// move linearly over the motion interval, and it tessellates its whole face into moving
// micro-triangles whose corners follow the displaced surface from the start of the interval to
// its end. An element of the moving render mesh's array; compile and release never overlap.
#pragma once

#include <cstdint>

#include "raycast/microtriangle.h"
#include "sobrane/geometrygenerator.h"
#include "sobrane/vector.h"

class MovingDisplacementEvaluator;

// The finest grid a moving face is cut into: 2^12 segments on an edge.
constexpr int kMovingMaxLevel = 12;

class MovingDisplacedTriangle final : public KUtils::GeometryGenerator {
public:
  float minHeight = 0.0f, maxHeight = 0.0f;
  MicroTriangleSet<MovingMicroTriangle> microTriangles;  // of the last compile
  int firstMicroId = -1;  // -1 until the first compile
  float t0 = 0.0f, t1 = 0.0f;
  KUtils::Vector cornerBase[3], normalBase[3];          // at time 0 of the lines
  KUtils::Vector cornerVelocity[3], normalVelocity[3];  // per unit time
  MovingDisplacementEvaluator* evaluator = nullptr;
  uint8_t edgeLevels[3] = {};

  // Stores the face, moving each corner and normal on the line through its two positions (still
  // at the start one when the interval has no length), derives the edge levels (at most 12) and
  // measures the height range at every grid point at both ends of the interval. All heights
  // within about 1e-6 of zero make it one micro-triangle; the range is widened by
  // (|x| + 1) * 1e-5.
  void init(MovingDisplacementEvaluator* function, const int segments[3], const KUtils::Vector cornersAtT0[3],
            const KUtils::Vector normalsAtT0[3], const KUtils::Vector cornersAtT1[3],
            const KUtils::Vector normalsAtT1[3], float start, float end, int threadIndex,
            KUtils::GeometryGenerator* mesh, int faceId);

  int gridSize() const;
  KUtils::Vector sampleGrid(int threadIndex, int i, int j, float time, int g);
  KUtils::Vector sampleAt(int threadIndex, float w1, float w2, float time);
  // The corners at time.
  void cornersAt(float time, KUtils::Vector out[3]) const;

  int isGenerator() override { return 1; }
  int getType() override { return KUtils::kDisplacedTrianglePrimitive; }
  KUtils::Vector* getGNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
  // The displaced shading normal at the ray's time, as a leaf's; the micro-triangle's normal when
  // an edge has no length across the smooth normal.
  KUtils::Vector* getNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
  // The hit's weights on the face (the face is whole, so local and base weights agree).
  void getBaseBary(float out[3], const KUtils::RaycastRecord* rc) const;

  // Bounds every micro-triangle's line: the corners with the heights at either end of the
  // interval taken apart, so a corner whose height changes stays inside.
  using GeometryGenerator::getBBox;
  void getBBox(KUtils::MovingBox& out) override;
  // The box cut by the plane on the selected box's axis.
  using GeometryGenerator::splitBox;
  void splitBox(int code, float value, KUtils::MovingBox& below, KUtils::MovingBox& above) override;
  // Tessellates the grid; a micro-triangle is skipped when the water lies above its three
  // heights at the start. The micro-triangle record size times the number made.
  int compile(KUtils::GeometryCollector* collector, int threadIndex) override;
  int releaseCompiled(KUtils::GeometryCollector* collector, int threadIndex) override;

private:
  int face();
};
