#include "raycast/statictriangle.h"

using KUtils::GeometryCollector;
using KUtils::RaycastRecord;
using KUtils::Vector;

StaticTriangle::StaticTriangle(GeometryGenerator* triangleOwner, int triangleId, const float corners[9]) {
  owner = triangleOwner;
  id = triangleId;
  for (int i = 0; i < 3; i++) p[i] = Vector(corners[3 * i], corners[3 * i + 1], corners[3 * i + 2]);
}

void StaticTriangle::prepare() {
  p[1] -= p[0];
  p[2] -= p[0];
  const double e1[3] = {p[1].x, p[1].y, p[1].z};
  const double e2[3] = {p[2].x, p[2].y, p[2].z};
  normal[0] = e1[1] * e2[2] - e1[2] * e2[1];
  normal[1] = e1[2] * e2[0] - e1[0] * e2[2];
  normal[2] = e1[0] * e2[1] - e1[1] * e2[0];
}

int StaticTriangle::expand(void*, int, GeometryCollector*) { return 0; }

int StaticTriangle::collapse(void*, int, GeometryCollector*) { return 0; }

int StaticTriangle::getObjectSize() { return 52; }

Vector* StaticTriangle::getGNormal(Vector* out, RaycastRecord*) {
  *out = p[1] ^ p[2];
  return out;
}

int StaticTriangle::getType() { return KUtils::kStaticTrianglePrimitive; }
