// Loop's weights, limit masks and refinement on single rings.
#include "displacement/looprules.h"

#include <gtest/gtest.h>

#include "sobrane/testing/expectnear.h"

#include <cmath>
#include <vector>

using KUtils::Vector;

namespace {

SubdivVertex vertex(const Vector& p, uint8_t flag = 1) { return SubdivVertex{{p, p}, flag}; }

// A ring of the given neighbours around centre.
std::vector<SubdivVertex> makeRing(const std::vector<Vector>& neighbours, const std::vector<uint8_t>& flags,
                                   const Vector& centre) {
  std::vector<SubdivVertex> ring;
  for (size_t j = 0; j < neighbours.size(); j++) ring.push_back(vertex(neighbours[j], flags[j]));
  ring.push_back(vertex(centre));
  return ring;
}

}  // namespace

TEST(LoopRules, WeightsOfValenceSixAndFive) {
  EXPECT_FLOAT_EQ(loopAlpha(6.0f), 3.0f / 8.0f);
  EXPECT_FLOAT_EQ(loopLimitWeight(loopAlpha(6.0f)), 0.5f);
  float c = std::cos(2.0f * 3.14159265f / 5.0f);
  EXPECT_FLOAT_EQ(loopAlpha(5.0f), (40.0f - (3.0f + 2.0f * c) * (3.0f + 2.0f * c)) / 64.0f);
  EXPECT_NEAR(loopAlpha(5.0f), 0.4204661f, 1e-6f);
  EXPECT_NEAR(loopLimitWeight(loopAlpha(5.0f)), 0.5285783f, 1e-6f);
}

TEST(LoopRules, SixFullNeighboursAndAQuadGridVertexWeighAlike) {
  // Both rings total m = 6; with every neighbour at q their masks must give the same points.
  const Vector q(1.0f, 2.0f, 3.0f), p(0.0f, 0.0f, 0.0f);
  std::vector<SubdivVertex> six = makeRing(std::vector<Vector>(6, q), {1, 1, 1, 1, 1, 1}, p);
  std::vector<SubdivVertex> quad = makeRing(std::vector<Vector>(7, q), {1, 0, 1, 0, 1, 0, 1}, p);
  SubdivVertex opposite = vertex(q, 0);
  CornerRing a{six.data(), 6, -1, nullptr};
  CornerRing b{quad.data(), 7, -1, &opposite};
  expectNearVector(limitPosition(a).v[0], q * 0.5f, 1e-6f);
  expectNearVector(limitPosition(b).v[0], limitPosition(a).v[0], 1e-6f);
  SubdivVertex refinedA[7], refinedB[8];
  refineRing(a, refinedA);
  refineRing(b, refinedB);
  expectNearVector(refinedA[6].pos[0], q * (3.0f / 8.0f), 1e-6f);
  expectNearVector(refinedB[7].pos[0], refinedA[6].pos[0], 1e-6f);
}

TEST(LoopRules, RefinedRingOfARegularVertex) {
  // A regular hexagon of radius 1: vertex point (1 - 3/8) p + 3/48 sum q, edge points
  // (3 p + 3 q + two neighbours) / 8.
  std::vector<Vector> q;
  for (int j = 0; j < 6; j++) {
    float a = 2.0f * 3.14159265f * static_cast<float>(j) / 6.0f;
    q.emplace_back(std::cos(a), std::sin(a), static_cast<float>(j));
  }
  const Vector p(0.0f, 0.0f, 10.0f);
  std::vector<SubdivVertex> ring = makeRing(q, {1, 1, 1, 1, 1, 1}, p);
  SubdivVertex refined[7];
  refineRing(CornerRing{ring.data(), 6, -1, nullptr}, refined);
  Vector sum(0.0f, 0.0f, 0.0f);
  for (const Vector& v : q) sum += v;
  expectNearVector(refined[6].pos[0], p * (5.0f / 8.0f) + sum * (3.0f / 48.0f), 1e-5f);
  for (int j = 0; j < 6; j++)
    expectNearVector(refined[j].pos[0], ((p + q[static_cast<size_t>(j)]) * 3.0f + q[(j + 1) % 6] + q[(j + 5) % 6]) / 8.0f,
                     1e-5f);
}

TEST(LoopRules, BoundaryCornerOfALoneTriangle) {
  // Corner p of the triangle (prev, p, next), counter-clockwise in the xy-plane: the limit is the
  // boundary curve's point and the normal faces +z through t_across = prev + next - 2 p.
  const Vector prev(0, 0, 0), p(1, 0, 0), next(0, 1, 0);
  std::vector<SubdivVertex> ring = makeRing({prev, next}, {1, 1}, p);
  CornerRing r{ring.data(), 2, 1, nullptr};
  expectNearVector(limitPosition(r).v[0], (prev + p * 4.0f + next) / 6.0f, 1e-6f);
  Vector expected = KUtils::normalize((next - prev) ^ (prev + next - p * 2.0f));
  expectNearVector(limitNormal(r).v[0], expected, 1e-6f);
  EXPECT_GT(limitNormal(r).v[0].z, 0.99f);
  SubdivVertex refined[3];
  refineRing(r, refined);
  expectNearVector(refined[2].pos[0], (prev + p * 6.0f + next) / 8.0f, 1e-6f);
  expectNearVector(refined[0].pos[0], (p + prev) * 0.5f, 1e-6f);
  expectNearVector(refined[1].pos[0], (p + next) * 0.5f, 1e-6f);
}

TEST(LoopRules, BoundaryNormalDoesNotDependOnWhereTheGapSits) {
  // Five neighbours on a half disc around p at uneven heights, the gap between entries c - 1 and
  // c. Rotating the ring moves the gap but not the surface: every c must give the normal of
  // c = 1, whose other entries already run around the corner in array order.
  std::vector<Vector> around;
  for (int j = 0; j < 5; j++) {
    float a = 3.14159265f * static_cast<float>(j) / 4.0f;
    around.emplace_back(std::cos(a), std::sin(a), 0.1f * static_cast<float>(j * j));
  }
  Vector reference;
  for (int c = 1; c <= 4; c++) {
    // Entry c is the first neighbour after the gap, around[0]; the entries wrap round from there.
    std::vector<Vector> q(5);
    for (int j = 0; j < 5; j++) q[static_cast<size_t>((c + j) % 5)] = around[static_cast<size_t>(j)];
    std::vector<SubdivVertex> ring = makeRing(q, {1, 1, 1, 1, 1}, Vector(0, 0, 0));
    VectorPair n = limitNormal(CornerRing{ring.data(), 5, c, nullptr});
    if (c == 1) reference = n.v[0];
    expectNearVector(n.v[0], reference, 1e-5f);
  }
  EXPECT_GT(reference.z, 0.5f);
}

TEST(LoopRules, DegenerateRingsKeepAZeroNormal) {
  const Vector p(1, 1, 1);
  std::vector<SubdivVertex> ring = makeRing(std::vector<Vector>(6, p), {1, 1, 1, 1, 1, 1}, p);
  VectorPair n = limitNormal(CornerRing{ring.data(), 6, -1, nullptr});
  for (int s = 0; s < 2; s++) expectNearVector(n.v[s], Vector(0, 0, 0), 0.0f);
}

TEST(LoopRules, SecondPositionsAreRefinedOnTheirOwn) {
  std::vector<SubdivVertex> ring;
  for (int j = 0; j < 6; j++) {
    float a = 2.0f * 3.14159265f * static_cast<float>(j) / 6.0f;
    Vector q(std::cos(a), std::sin(a), 0.0f);
    ring.push_back(SubdivVertex{{q, q * 2.0f + Vector(0, 0, 5)}, 1});
  }
  ring.push_back(SubdivVertex{{Vector(0, 0, 0), Vector(0, 0, 5)}, 1});
  CornerRing r{ring.data(), 6, -1, nullptr};
  VectorPair pos = limitPosition(r);
  expectNearVector(pos.v[0], Vector(0, 0, 0), 1e-6f);
  expectNearVector(pos.v[1], Vector(0, 0, 5), 1e-5f);
  VectorPair normal = limitNormal(r);
  expectNearVector(normal.v[1], Vector(0, 0, 1), 1e-5f);
}
