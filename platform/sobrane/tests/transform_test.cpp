/*
 * Checks the affine transform for row vectors: mapping of points and directions, composition,
 * inverse and normals. The later tests run over a shared table of placements that includes a
 * mirrored and a sheared one, because formulas that hold for plain rotations can fail there.
 */
#include "sobrane/transform.h"

#include <gtest/gtest.h>

#include "mathtest.h"

using KUtils::Matrix;
using KUtils::Transform;
using KUtils::Vector;

namespace {

Transform translation(const Vector& t) { return Transform(Matrix(1), t); }

// Quarter turn about z: x goes to y.
Transform quarterTurnZ() { return Transform(Matrix(Vector(0, 1, 0), Vector(-1, 0, 0), Vector(0, 0, 1)), Vector(0, 0, 0)); }

struct NamedTransform {
  const char* name;
  Transform tm;
};

// General placements, with one mirrored (negative determinant) and one sheared.
const NamedTransform placements[] = {
    {"identity", Transform(1)},
    {"rotate, scale, move", Transform(Matrix(Vector(0, 2, 0), Vector(-2, 0, 0), Vector(0, 0, 3)), Vector(5, -1, 2))},
    {"mirrored", Transform(Matrix(Vector(-1, 0, 0), Vector(0, 2, 0), Vector(0, 0, 1)), Vector(1, 2, 3))},
    {"sheared", Transform(Matrix(Vector(1, 0.5f, 0), Vector(0, 1, 0), Vector(0.25f, 0, 2)), Vector(-3, 0, 1))},
};

}  // namespace

TEST(Transform, MapsRowVectorsThroughItsRowsThenTranslates) {
  Vector a(1, 2, 3), b(-4, 5, 6), c(7, -8, 9), t(10, 20, 30);
  // The rows a, b and c are the images of the x, y and z axes. For p the 3x3 part gives (9.5, -5,
  // 4.5), and adding t gives (19.5, 15, 34.5).
  Transform tm(Matrix(a, b, c), t);
  Vector p(2, -1, 0.5f);
  expectNear(tm.transformPoint(p), 2 * a - b + 0.5f * c + t);
  expectNear(tm.transformVector(p), 2 * a - b + 0.5f * c);
  expectNear(tm.transformPoint(Vector(1, 0, 0)), a + t);
  expectNear(Transform(1).transformPoint(p), p);
  expectNear(Transform(0).transformPoint(p), Vector(0, 0, 0));
}

TEST(Transform, CompositionAppliesTheLeftOperandFirst) {
  // The origin shows the order: moved first, it goes to (1, 0, 0) and then turns to (0, 1, 0);
  // turned first, it stays put and then moves to (1, 0, 0).
  Transform moveThenTurn = translation(Vector(1, 0, 0)) * quarterTurnZ();
  Transform turnThenMove = quarterTurnZ() * translation(Vector(1, 0, 0));
  expectNear(moveThenTurn.transformPoint(Vector(0, 0, 0)), Vector(0, 1, 0));
  expectNear(turnThenMove.transformPoint(Vector(0, 0, 0)), Vector(1, 0, 0));
  Vector p(0.5f, 2, -1);
  for (const NamedTransform& a : placements) {
    for (const NamedTransform& b : placements) {
      SCOPED_TRACE(std::string(a.name) + " then " + b.name);
      expectNear((a.tm * b.tm).transformPoint(p), b.tm.transformPoint(a.tm.transformPoint(p)), 1e-4f);
    }
  }
}

TEST(Transform, InverseUndoesPlacementsIncludingMirrored) {
  Vector p(0.5f, 2, -1);
  for (const NamedTransform& c : placements) {
    SCOPED_TRACE(c.name);
    Transform inv = c.tm.inverse();
    expectNear(inv.transformPoint(c.tm.transformPoint(p)), p, 1e-4f);
    expectNear(c.tm.transformPoint(inv.transformPoint(p)), p, 1e-4f);
    expectNear((c.tm * inv).m, Matrix(1));
    expectNear((c.tm * inv).offs, Vector(0, 0, 0), 1e-4f);
  }
}

TEST(Transform, NormalsStayPerpendicularAndOnTheirSide) {
  // The plane through the origin spanned by u and v, with normal n on the side of p + n.
  Vector u(1, 0.5f, 0), v(0, 1, 2);
  // This gives (1, -2, 1), perpendicular to both u and v.
  Vector n = u ^ v;
  for (const NamedTransform& c : placements) {
    SCOPED_TRACE(c.name);
    Vector tn = c.tm.transformNormal(n);
    EXPECT_NEAR(tn * c.tm.transformVector(u), 0.0f, 1e-4f);
    EXPECT_NEAR(tn * c.tm.transformVector(v), 0.0f, 1e-4f);
    // Subtracting the image of the origin cancels the translation. With the inverse transpose the
    // product equals n * n = 6 for every placement, so it stays positive even under mirroring,
    // where the cross product of the transformed u and v would point to the other side.
    EXPECT_GT(tn * (c.tm.transformPoint(n) - c.tm.transformPoint(Vector(0, 0, 0))), 0.0f);
  }
}
