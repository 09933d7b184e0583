// The ray server's raw static triangle and its ray test, the one test that the static tree's
// leaves run.
#pragma once

#include "sobrane/geometrygenerator.h"
#include "sobrane/vector.h"

// A query's ray in double precision, converted once per query for the triangle tests.
struct TriangleRay {
  double origin[3];
  double direction[3];
};

class StaticTriangle : public KUtils::GeometryGenerator {
public:
  // Corners p0, p1, p2 as added; the tree build rewrites p[1] and p[2] to the edges
  // e1 = p1 - p0 and e2 = p2 - p0, the form the ray test and getGNormal read.
  KUtils::Vector p[3];

  StaticTriangle(GeometryGenerator* owner, int id, const float corners[9]);

  // Triangles are never compiled: both answer 0 and do nothing.
  int expand(void* context, int threadIndex, KUtils::GeometryCollector* collector) override;
  int collapse(void* context, int threadIndex, KUtils::GeometryCollector* collector) override;
  // 52, the record size the memory figures count.
  int getObjectSize() override;
  // e1 x e2; valid only in edge form.
  KUtils::Vector* getGNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
  int getType() override;

  // Rewrites the corners to the edge form.
  void prepare();

  // The ray test of this triangle in edge form.
  bool hit(const TriangleRay& ray, double start, double end, double& t, double& u, double& v) const {
    return hit(p, ray, start, end, t, u, v);
  }

  // True when the ray meets the triangle with corner edge[0] and edges edge[1], edge[2] at a
  // distance strictly inside (start, end), with t the distance and u, v the weights of the second
  // and third corner; never true for a ray parallel to the plane. Computed in double precision
  // from the float data, so every copy of a triangle's edge form gives the same answer.
  static bool hit(const KUtils::Vector edge[3], const TriangleRay& ray, double start, double end, double& t,
                  double& u, double& v) {
    const double e1[3] = {edge[1].x, edge[1].y, edge[1].z};
    const double e2[3] = {edge[2].x, edge[2].y, edge[2].z};
    const double* d = ray.direction;
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                         e1[0] * e2[1] - e1[1] * e2[0]};
    const double s[3] = {edge[0].x - ray.origin[0], edge[0].y - ray.origin[1], edge[0].z - ray.origin[2]};
    double ns = n[0] * s[0] + n[1] * s[1] + n[2] * s[2];
    double nd = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
    if (!((ns - end * nd) * (ns - start * nd) < 0.0)) return false;
    const double q[3] = {s[1] * d[2] - s[2] * d[1], s[2] * d[0] - s[0] * d[2],
                         s[0] * d[1] - s[1] * d[0]};
    u = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / nd;
    if (!(u * u <= u)) return false;
    v = -(e1[0] * q[0] + e1[1] * q[1] + e1[2] * q[2]) / nd;
    if (!((v - 1.0 + u) * v <= 0.0)) return false;
    t = ns / nd;
    return true;
  }
};
