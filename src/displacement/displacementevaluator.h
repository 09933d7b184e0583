// What displaced primitives ask of the displacement of their mesh: heights, the undisplaced
// smooth normal, the water level and segment counts. Fixed 3D-mapping triangles use the first
// interface, moving ones the second, subdivision patches the third. Every operation may run on
// many threads at once.
#pragma once

#include "sobrane/vector.h"

namespace KUtils {
class KeloContext;
struct RaycastRecord;
}  // namespace KUtils

class DisplacementEvaluator {
public:
  // (0, 0, height) at world point p of face at barycentric (1 - b1 - b2, b1, b2); (0, 0, 0) where
  // the mesh's normals there are degenerate.
  virtual KUtils::Vector* evalDisplacement(KUtils::Vector* out, int threadIndex, int face, float b1, float b2,
                                           const KUtils::Vector& p) = 0;
  // The start mesh's smooth world normal at the barycentric point; context is not read.
  virtual KUtils::Vector* getSmoothNormal(KUtils::Vector* out, KUtils::KeloContext* context, int face, float b1,
                                          float b2) = 0;
  virtual float getWaterLevel(int threadIndex) = 0;
  // floor(length / edgeLength) + 1 for the edge p0-p1, its length in pixels when view-dependent;
  // 1 for an end at the camera or a length that is not finite, at most the largest int.
  virtual int getEdgeSegments(const KUtils::Vector& p0, const KUtils::Vector& p1) = 0;
  // The render's abort flag; 0 without a progress object.
  virtual int checkAbort() = 0;
  virtual void pushTitle(const char* title) = 0;
  virtual void popTitle() = 0;
  virtual int useTightBounds() = 0;
  virtual float getMinDisplacement() = 0;
  virtual float getMaxDisplacement() = 0;

protected:
  ~DisplacementEvaluator() = default;
};

class MovingDisplacementEvaluator {
public:
  // As DisplacementEvaluator's, with the normals moved from the start mesh's towards the end
  // mesh's by (time - t0) / (t1 - t0).
  virtual KUtils::Vector* evalDisplacement(KUtils::Vector* out, int threadIndex, int face, float b1, float b2,
                                           const KUtils::Vector& p, float time) = 0;
  // The two meshes' smooth normals blended at time, not renormalised.
  virtual KUtils::Vector* getSmoothNormal(KUtils::Vector* out, KUtils::KeloContext* context, int face, float b1,
                                          float b2, float time) = 0;
  virtual float getWaterLevel(int threadIndex) = 0;

protected:
  ~MovingDisplacementEvaluator() = default;
};

class SubdivDisplacementEvaluator {
public:
  // (0, 0, height) at world point p of face; bary's second and third components are b1 and b2.
  virtual KUtils::Vector* evalDisplacement(KUtils::Vector* out, int threadIndex, int face, const KUtils::Vector& bary,
                                           const KUtils::Vector& p) = 0;
  // The render thread that traced the hit.
  virtual int getThreadIndex(KUtils::RaycastRecord* hit) = 0;

protected:
  ~SubdivDisplacementEvaluator() = default;
};
