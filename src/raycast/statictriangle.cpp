/*
 * Answers the generator interface for a raw triangle with constants, except for the normal, which
 * is derived from the corners on each call and left unnormalised.
 */
#include "raycast/statictriangle.h"

using KUtils::GeometryCollector;
using KUtils::RaycastRecord;
using KUtils::Vector;

int StaticTriangle::expand(void*, int, GeometryCollector*) { return 0; }

int StaticTriangle::collapse(void*, int, GeometryCollector*) { return 0; }

int StaticTriangle::getObjectSize() { return 52; }

Vector* StaticTriangle::getGNormal(Vector* out, RaycastRecord*) {
  *out = edge(1) ^ edge(2);
  return out;
}

int StaticTriangle::getType() { return KUtils::kStaticTrianglePrimitive; }
