// The ray server's raw moving triangle and its ray test at a time, the one test that the
// motion-blur tree's leaves run.
#pragma once

#include "raycast/statictriangle.h"
#include "sobrane/geometrygenerator.h"
#include "sobrane/vector.h"

class MovingTriangle : public KUtils::GeometryGenerator {
public:
  // Corners at the start and at the end of [t0, t1] as added; the tree build rewrites each to
  // the corner p0 and the edges e1 = p1 - p0, e2 = p2 - p0, the form the ray test reads.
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
  // e1 x e2 at the time of rc, with the edges interpolated over [t0, t1] (the start edges when
  // t1 = t0); edge form only.
  KUtils::Vector* getGNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
  int getType() override;

  // Rewrites the corners to the edge form; restoreCorners undoes it.
  void prepare();
  void restoreCorners();

  // True when the ray meets the triangle (edge form) as it is at time, at a distance in the closed
  // segment [segmentStart, segmentEnd], with t the distance and u, v the weights of the second and third
  // corner. Never true at a time outside [t0, t1] or for a ray parallel to the plane; an interval
  // without duration is hit only at t0, as its start corners.
  bool hit(const TriangleRay& ray, float time, double segmentStart, double segmentEnd, double& t, double& u,
           double& v) const {
    if ((time - t1) * (time - t0) > 0.0f) return false;
    double f = t1 != t0 ? (static_cast<double>(time) - t0) / (static_cast<double>(t1) - t0) : 0.0;
    double p0[3], e1[3], e2[3];
    for (int i = 0; i < 3; i++) {
      p0[i] = start[0][i] + (static_cast<double>(end[0][i]) - start[0][i]) * f;
      e1[i] = start[1][i] + (static_cast<double>(end[1][i]) - start[1][i]) * f;
      e2[i] = start[2][i] + (static_cast<double>(end[2][i]) - start[2][i]) * f;
    }
    const double* d = ray.direction;
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    double nd = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
    if (nd == 0.0) return false;
    const double s[3] = {p0[0] - ray.origin[0], p0[1] - ray.origin[1], p0[2] - ray.origin[2]};
    double ns = n[0] * s[0] + n[1] * s[1] + n[2] * s[2];
    if (!((ns - segmentEnd * nd) * (ns - segmentStart * nd) <= 0.0)) return false;
    const double q[3] = {s[1] * d[2] - s[2] * d[1], s[2] * d[0] - s[0] * d[2], s[0] * d[1] - s[1] * d[0]};
    u = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / nd;
    if (u < u * u) return false;
    v = -(e1[0] * q[0] + e1[1] * q[1] + e1[2] * q[2]) / nd;
    double w = 1.0 - u - v;
    if (!(v * w >= 0.0)) return false;
    t = ns / nd;
    return true;
  }
};
