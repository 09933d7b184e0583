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
  // Corners p0, p1, p2 as added.
  KUtils::Vector p[3];

  // Inline: compiling a mesh makes one per face.
  StaticTriangle(GeometryGenerator* triangleOwner, int triangleId, const float corners[9]) {
    owner = triangleOwner;
    id = triangleId;
    for (int i = 0; i < 3; i++) p[i] = KUtils::Vector(corners[3 * i], corners[3 * i + 1], corners[3 * i + 2]);
  }

  // Triangles are never compiled: both answer 0 and do nothing.
  int expand(void* context, int threadIndex, KUtils::GeometryCollector* collector) override;
  int collapse(void* context, int threadIndex, KUtils::GeometryCollector* collector) override;
  // 52, the record size the memory figures count.
  int getObjectSize() override;
  // The edge from p0 to corner k, as the float corners give it.
  KUtils::Vector edge(int k) const { return p[k] - p[0]; }

  // edge(1) x edge(2).
  KUtils::Vector* getGNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
  int getType() override;

  // The ray test of this triangle.
  bool hit(const TriangleRay& ray, double start, double end, double& t, double& u, double& v) const {
    return hit(p, ray, start, end, t, u, v);
  }

  // True when the ray meets the triangle with the corners at a distance strictly inside
  // (start, end), with t the distance and u, v the weights of the second and third corner; never
  // true for a ray parallel to the plane. Watertight: each edge's side test is computed in double
  // precision from the float corners alone, and the triangle on the other side of a shared edge
  // computes exactly its negation, so a ray through the edge counts for one of them or both.
  static bool hit(const KUtils::Vector corner[3], const TriangleRay& ray, double start, double end, double& t,
                  double& u, double& v) {
    const double* d = ray.direction;
    double a[3][3];
    for (int k = 0; k < 3; k++)
      for (int axis = 0; axis < 3; axis++) a[k][axis] = static_cast<double>(corner[k][axis]) - ray.origin[axis];
    // side[k]: d . (a[k] x a[k + 1]), the side of the edge from corner k to corner k + 1.
    double side[3];
    for (int k = 0; k < 3; k++) {
      const double* p = a[k];
      const double* q = a[(k + 1) % 3];
      side[k] = d[0] * (p[1] * q[2] - p[2] * q[1]) + d[1] * (p[2] * q[0] - p[0] * q[2]) + d[2] * (p[0] * q[1] - p[1] * q[0]);
    }
    if ((side[0] < 0.0 || side[1] < 0.0 || side[2] < 0.0) && (side[0] > 0.0 || side[1] > 0.0 || side[2] > 0.0))
      return false;
    const double e1[3] = {a[1][0] - a[0][0], a[1][1] - a[0][1], a[1][2] - a[0][2]};
    const double e2[3] = {a[2][0] - a[0][0], a[2][1] - a[0][1], a[2][2] - a[0][2]};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                         e1[0] * e2[1] - e1[1] * e2[0]};
    double ns = n[0] * a[0][0] + n[1] * a[0][1] + n[2] * a[0][2];
    double nd = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
    if (!((ns - end * nd) * (ns - start * nd) < 0.0)) return false;
    double sum = side[0] + side[1] + side[2];
    if (sum == 0.0) return false;
    u = side[2] / sum;
    v = side[0] / sum;
    t = ns / nd;
    return true;
  }
};
