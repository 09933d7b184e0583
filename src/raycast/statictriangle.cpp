#include "raycast/statictriangle.h"

using KUtils::GeometryCollector;
using KUtils::RaycastRecord;
using KUtils::Vector;

StaticTriangle::StaticTriangle(GeometryGenerator* triangleOwner, int triangleId, const float corners[9]) {
  owner = triangleOwner;
  id = triangleId;
  for (int i = 0; i < 3; i++) p[i] = Vector(corners[3 * i], corners[3 * i + 1], corners[3 * i + 2]);
}

int StaticTriangle::expand(void*, int, GeometryCollector*) { return 0; }

int StaticTriangle::collapse(void*, int, GeometryCollector*) { return 0; }

int StaticTriangle::getObjectSize() { return 52; }

Vector* StaticTriangle::getGNormal(Vector* out, RaycastRecord*) {
  *out = edge(1) ^ edge(2);
  return out;
}

int StaticTriangle::getType() { return KUtils::kStaticTrianglePrimitive; }
