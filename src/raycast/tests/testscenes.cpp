/*
 * Builds triangle lists for tests: a closed sphere, a random soup and a single triangle facing the
 * z axis. Each triangle carries its own nine floats, so neighbours are joined only by having equal
 * coordinates.
 */
#include "testscenes.h"

#include <cmath>
#include <random>

using KUtils::Vector;

namespace {

TriangleCorners corners(const Vector& a, const Vector& b, const Vector& c) {
  return TriangleCorners{{a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z}};
}

}  // namespace

// Needs rings of at least 2, because both fans index ring 1 or ring rings - 1. With a positive
// radius, corners run counter-clockwise seen from outside.
std::vector<TriangleCorners> tessellatedSphere(int rings, int segments, float radius, const Vector& center) {
  const double pi = 3.14159265358979323846;
  // vertices[(ring - 1) * segments + segment] for the rings between the poles.
  std::vector<Vector> vertices;
  for (int ring = 1; ring < rings; ring++) {
    double theta = pi * ring / rings;
    for (int segment = 0; segment < segments; segment++) {
      double phi = 2.0 * pi * segment / segments;
      vertices.push_back(center + Vector(static_cast<float>(radius * std::sin(theta) * std::cos(phi)),
                                         static_cast<float>(radius * std::sin(theta) * std::sin(phi)),
                                         static_cast<float>(radius * std::cos(theta))));
    }
  }
  auto vertex = [&](int ring, int segment) -> const Vector& {
    // The wrap makes segment + 1 of the last segment reuse the stored vertex 0, so the seam closes
    // exactly instead of by a recomputed angle.
    return vertices[(ring - 1) * segments + segment % segments];
  };
  Vector north = center + Vector(0.0f, 0.0f, radius);
  Vector south = center - Vector(0.0f, 0.0f, radius);
  std::vector<TriangleCorners> triangles;
  // With 4 rings and 8 segments, each segment yields 1 + 2 x 2 + 1 = 6 triangles, 48 in all.
  triangles.reserve(2 * static_cast<size_t>(segments) * (rings - 1));
  for (int segment = 0; segment < segments; segment++) {
    triangles.push_back(corners(north, vertex(1, segment), vertex(1, segment + 1)));
    for (int ring = 1; ring + 1 < rings; ring++) {
      triangles.push_back(corners(vertex(ring, segment), vertex(ring + 1, segment), vertex(ring + 1, segment + 1)));
      triangles.push_back(corners(vertex(ring, segment), vertex(ring + 1, segment + 1), vertex(ring, segment + 1)));
    }
    triangles.push_back(corners(vertex(rings - 1, segment + 1), vertex(rings - 1, segment), south));
  }
  return triangles;
}

std::vector<TriangleCorners> randomSoup(int count, unsigned seed, float extent, float size) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> place(-extent, extent);
  std::uniform_real_distribution<float> offset(-size, size);
  std::vector<TriangleCorners> triangles;
  for (int i = 0; i < count; i++) {
    Vector centre(place(random), place(random), place(random));
    TriangleCorners triangle;
    // k % 3 picks the axis: c[7] is the y of the third corner. Corners can therefore lie up to
    // extent + size from the origin on an axis.
    for (int k = 0; k < 9; k++) triangle.c[k] = centre[k % 3] + offset(random);
    triangles.push_back(triangle);
  }
  return triangles;
}

TriangleCorners triangleAcross(float x, float y, float depth) {
  // The centroid is (x, y, depth). Two edges pass 1 away from it and the slanted one about 0.71.
  return corners(Vector(x - 1.0f, y - 1.0f, depth), Vector(x + 2.0f, y - 1.0f, depth),
                 Vector(x - 1.0f, y + 2.0f, depth));
}
