// Triangle scenes shared by the ray server's tests and its benchmark.
#pragma once

#include <vector>

#include "sobrane/vector.h"

// The corners p0, p1, p2 of one triangle, as the ray server takes them.
struct TriangleCorners {
  float c[9];

  KUtils::Vector corner(int i) const { return KUtils::Vector(c[3 * i], c[3 * i + 1], c[3 * i + 2]); }
};

// A closed sphere: rings bands of segments quads, two triangles each, and triangle fans at the
// poles: 2 x segments x (rings - 1) triangles. Neighbours share bit-identical corners.
std::vector<TriangleCorners> tessellatedSphere(int rings, int segments, float radius,
                                               const KUtils::Vector& center);

// Triangles with centres uniform in the cube [-extent, extent]^3 and corners up to size away from
// their centre on each axis; reproducible from the seed.
std::vector<TriangleCorners> randomSoup(int count, unsigned seed, float extent, float size);

// A triangle in the plane z = depth that covers the point (x, y, depth) well inside.
TriangleCorners triangleAcross(float x, float y, float depth);
