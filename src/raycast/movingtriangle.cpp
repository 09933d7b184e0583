/*
 * Stores a triangle by its corners at two times and converts them in place between corner form and
 * edge form. The normal is right only between prepare and restoreCorners.
 */
#include "raycast/movingtriangle.h"

#include "sobrane/raycastrecord.h"

#include <initializer_list>

using KUtils::GeometryCollector;
using KUtils::RaycastRecord;
using KUtils::Vector;

MovingTriangle::MovingTriangle(GeometryGenerator* triangleOwner, int triangleId,
                               const float startCorners[9], const float endCorners[9], float start0,
                               float end1)
    : t0(start0), t1(end1) {
  owner = triangleOwner;
  id = triangleId;
  for (int i = 0; i < 3; i++) {
    start[i] = Vector(startCorners[3 * i], startCorners[3 * i + 1], startCorners[3 * i + 2]);
    end[i] = Vector(endCorners[3 * i], endCorners[3 * i + 1], endCorners[3 * i + 2]);
  }
}

int MovingTriangle::expand(void*, int, GeometryCollector*) { return 0; }

int MovingTriangle::collapse(void*, int, GeometryCollector*) { return 0; }

int MovingTriangle::getObjectSize() { return 96; }

Vector* MovingTriangle::getGNormal(Vector* out, RaycastRecord* rc) {
  float f = t1 != t0 ? (rc->time - t0) / (t1 - t0) : 0.0f;
  // Interpolating the edges equals interpolating the corners and then subtracting, since both are
  // linear in f.
  Vector e1 = start[1] + (end[1] - start[1]) * f;
  Vector e2 = start[2] + (end[2] - start[2]) * f;
  *out = e1 ^ e2;
  return out;
}

int MovingTriangle::getType() { return KUtils::kMovingTrianglePrimitive; }

// Must run once per restoreCorners: corners at 1 and 3 give an edge of 2, and a second call would
// make it 1.
void MovingTriangle::prepare() {
  for (Vector* corners : {start, end}) {
    corners[1] -= corners[0];
    corners[2] -= corners[0];
  }
}

// Needs corner 0 unchanged since prepare; float rounding can leave the last digits different.
void MovingTriangle::restoreCorners() {
  for (Vector* corners : {start, end}) {
    corners[1] += corners[0];
    corners[2] += corners[0];
  }
}
