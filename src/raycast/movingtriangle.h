// The ray server's raw moving triangle: a triangle at the start and at the end of its interval.
#pragma once

#include "sobrane/geometrygenerator.h"
#include "sobrane/vector.h"

class MovingTriangle : public KUtils::GeometryGenerator {
public:
  // Corners at the start and at the end until the motion-blur build; p0, e1, e2 afterwards.
  KUtils::Vector start[3];
  KUtils::Vector end[3];
  float t0, t1;

  MovingTriangle(GeometryGenerator* owner, int id, const float startCorners[9],
                 const float endCorners[9], float t0, float t1);

  // Triangles are never compiled: both answer 0 and do nothing.
  int expand(void* context, int threadIndex, KUtils::GeometryCollector* collector) override;
  int collapse(void* context, int threadIndex, KUtils::GeometryCollector* collector) override;
  // 96, the record size the memory figures count.
  int getObjectSize() override;
  // e1 x e2 at the time of rc, with the edges interpolated over [t0, t1]; edge form only.
  KUtils::Vector* getGNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
  int getType() override;
};
