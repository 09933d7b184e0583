/*
 * Sampling logs its point and face before asking the test's height function, and the collector
 * draws ids from one rising counter.
 */
#include "displacedtestdoubles.h"

#include <gtest/gtest.h>

#include <cmath>

using KUtils::Vector;

int TestEvaluator::getEdgeSegments(const Vector& p0, const Vector& p1) {
  if (segments) return segments(p0, p1);
  // A length of 10 at edgeLength 1 gives 11; a zero-length edge still gives 1.
  return static_cast<int>(std::floor((p1 - p0).length() / edgeLength)) + 1;
}

Vector* TestEvaluator::evalDisplacement(Vector* out, int, int face, float, float, const Vector& p, float time) {
  evaluations++;
  evaluatedAt.push_back(p);
  faces.push_back(face);
  *out = Vector(0.0f, 0.0f, height(p, time));
  return out;
}

void TestCollector::add(int, KUtils::GeometryGenerator* primitive, KUtils::GeometryGenerator* owner, int id) {
  // Stamped on the primitive itself because FaceOwner works out the face index from its id.
  primitive->owner = owner;
  primitive->id = id;
  added.push_back({primitive, owner, id});
}

int TestCollector::reserveIds(int n) {
  reserveCalls++;
  // With nextId at 100, reserving 4 returns 100 and the next id handed out is 104.
  const int first = nextId;
  nextId += n;
  return first;
}

void expectVector(const Vector& a, const Vector& b, float eps) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}
