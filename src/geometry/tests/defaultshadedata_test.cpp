/*
 * Checks the UVW answers of DefaultShadeData against values worked out by hand for one triangle.
 * FaceShadeData supplies the corner UVWs and counts how often they are fetched, while the fixture
 * supplies the hit, its edges and the pixel footprint. The tests change one of these inputs and
 * compare the coordinates, derivatives, bases or normal that come back. Arrays filled with 9
 * beforehand show that a zero answer was really written.
 */
#include "geometry/defaultshadedata.h"

#include "geometrytestdoubles.h"
#include "sobrane/kelocontext.h"
#include "sobrane/testing/expectnear.h"

#include <gtest/gtest.h>

namespace geometrytest {
namespace {

using KUtils::Vector;

// Shade data of one face with fixed corner UVWs, or none.
class FaceShadeData : public KUtils::DefaultShadeData {
public:
  Vector uvws[3] = {{0.0f, 0.0f, 1.0f}, {2.0f, 0.0f, 1.0f}, {0.0f, 4.0f, 1.0f}};
  bool hasData = true;
  int askedChannel = -1;
  int fetches = 0;

  // Channel and count are recorded before the hasData check, so a fetch that finds nothing still
  // counts. In that case out is left untouched.
  int getFaceUVWs(Vector* out, int channel, const KUtils::KeloContext&) override {
    askedChannel = channel;
    fetches++;
    if (!hasData) return 0;
    for (int i = 0; i < 3; i++) out[i] = uvws[i];
    return 1;
  }
};

void expectVector(const Vector& actual, const Vector& expected) { expectNearVector(actual, expected, 1e-6f); }

// A hit on the world triangle (0,0,0), (2,0,0), (0,3,0): u grows 2 over its first edge, v 4 over
// its second, so dP/du = (1, 0, 0) and dP/dv = (0, 0.75, 0).
class ShadeDataTest : public ::testing::Test {
protected:
  TestCore core;
  KUtils::KeloContext context;
  FaceShadeData data;

  ShadeDataTest() {
    context.core = &core;
    // Weights of corners 0, 1 and 2, which sum to 1.
    context.hit.bary = Vector(0.2f, 0.3f, 0.5f);
    context.hit.e1 = Vector(2.0f, 0.0f, 0.0f);
    context.hit.e2 = Vector(0.0f, 3.0f, 0.0f);
    context.dPdx = Vector(0.1f, 0.0f, 0.0f);
    context.dPdy = Vector(0.0f, 0.3f, 0.0f);
  }
};

TEST_F(ShadeDataTest, CoordinatesWeighTheCornersByTheBarycentricCoordinates) {
  // u = 0.3 * 2 = 0.6 from corner 1, v = 0.5 * 4 = 2 from corner 2, and w stays 1 as the three
  // corners share it.
  expectVector(data.getUVWcoords(context, 2), Vector(0.6f, 2.0f, 1.0f));
  EXPECT_EQ(data.askedChannel, 2);
}

TEST_F(ShadeDataTest, KeptCornersAreFetchedAgainForAnotherOwnerFaceChannelOrTime) {
  KUtils::FaceUVWCache cache;
  const Vector expected = data.getUVWcoords(context, 2);
  // Drops the fetch made by the uncached call above, so the counts below belong to the cache.
  data.fetches = 0;
  const Vector kept = data.cachedUVWcoords(context, 2, cache, 1);
  // Compared exactly, not within a tolerance: going through the cache must not change the result
  // at all.
  EXPECT_TRUE(kept.x == expected.x && kept.y == expected.y && kept.z == expected.z);
  context.hit.bary = Vector(0.5f, 0.5f, 0.0f);
  // The new weights apply to the kept corners without a fetch: u = 0.5 * 2 = 1 and v = 0.
  expectVector(data.cachedUVWcoords(context, 2, cache, 1), Vector(1.0f, 0.0f, 1.0f));
  EXPECT_EQ(data.fetches, 1);

  // Each of the keys in turn; the corners change under a new owner as a new frame's mesh may.
  data.uvws[1] = Vector(4.0f, 0.0f, 1.0f);
  data.cachedUVWcoords(context, 2, cache, 2);
  EXPECT_EQ(data.fetches, 2);
  // u is now 0.5 * 4 = 2, from the corner fetched for owner 2. This call fetches nothing, or the
  // count after the face change would be 4.
  expectVector(data.cachedUVWcoords(context, 2, cache, 2), Vector(2.0f, 0.0f, 1.0f));
  context.hit.faceIndex = 1;
  data.cachedUVWcoords(context, 2, cache, 2);
  EXPECT_EQ(data.fetches, 3);
  data.cachedUVWcoords(context, 3, cache, 2);
  EXPECT_EQ(data.fetches, 4);
  EXPECT_EQ(data.askedChannel, 3);
  context.time = 0.5f;
  data.cachedUVWcoords(context, 3, cache, 2);
  EXPECT_EQ(data.fetches, 5);

  // A face without coordinates is kept as such.
  data.hasData = false;
  expectVector(data.cachedUVWcoords(context, 3, cache, 3), Vector(0.0f, 0.0f, 0.0f));
  expectVector(data.cachedUVWcoords(context, 3, cache, 3), Vector(0.0f, 0.0f, 0.0f));
  // One fetch for the two calls under owner 3, so the empty answer was kept too.
  EXPECT_EQ(data.fetches, 6);
}

TEST_F(ShadeDataTest, DerivativesFollowThePixelFootprint) {
  Vector derivs[2];
  data.getUVWderivs(context, 1, derivs);
  // A step of 0.1 along x over dP/du of length 1 gives 0.1 in u; a step of 0.3 along y over dP/dv
  // of length 0.75 gives 0.4 in v.
  expectVector(derivs[0], Vector(0.1f, 0.0f, 0.0f));
  expectVector(derivs[1], Vector(0.0f, 0.4f, 0.0f));
}

TEST_F(ShadeDataTest, BasesAreTheWorldDirectionsOfGrowingUVW) {
  Vector bases[3];
  data.getUVWbases(context, 1, bases);
  expectVector(bases[0], Vector(1.0f, 0.0f, 0.0f));
  expectVector(bases[1], Vector(0.0f, 0.75f, 0.0f));
  // The W base equals the cross product of the other two, (1, 0, 0) x (0, 0.75, 0).
  expectVector(bases[2], Vector(0.0f, 0.0f, 0.75f));
  Vector smooth[3];
  data.getSmoothUVWbases(context, 1, smooth);
  for (int i = 0; i < 3; i++) expectVector(smooth[i], bases[i]);
}

// UVWs along a line span U only: U falls back to an edge over its U change, V is zero.
TEST_F(ShadeDataTest, BasesOfAFaceWithoutUVAreaFallBackToItsEdges) {
  data.uvws[0] = Vector(0.0f, 0.0f, 0.0f);
  data.uvws[1] = Vector(1.0f, 0.0f, 0.0f);
  data.uvws[2] = Vector(2.0f, 0.0f, 0.0f);
  Vector bases[3];
  data.getUVWbases(context, 1, bases);
  // The first edge (2, 0, 0) over its U change of 1. The second edge would have given (0, 1.5, 0).
  expectVector(bases[0], Vector(2.0f, 0.0f, 0.0f));
  expectVector(bases[1], Vector(0.0f, 0.0f, 0.0f));
  expectVector(bases[2], Vector(0.0f, 0.0f, 0.0f));
}

TEST_F(ShadeDataTest, EqualCornerUVWsGiveZeroBasesAndDerivatives) {
  data.uvws[1] = data.uvws[2] = data.uvws[0];
  Vector bases[3], derivs[2];
  data.getUVWbases(context, 1, bases);
  data.getUVWderivs(context, 1, derivs);
  for (const Vector& v : bases) expectVector(v, Vector(0.0f, 0.0f, 0.0f));
  for (const Vector& v : derivs) expectVector(v, Vector(0.0f, 0.0f, 0.0f));
  // The normal falls back to +Z for corners that coincide, unlike a face without data, whose
  // normal is zero.
  expectVector(data.getUVWnormal(context, 1), Vector(0.0f, 0.0f, 1.0f));
}

TEST_F(ShadeDataTest, FaceWithoutAreaHasZeroDerivatives) {
  // Parallel to e1, so the world triangle collapses to a line while its UVWs still span an area.
  context.hit.e2 = Vector(4.0f, 0.0f, 0.0f);
  Vector derivs[2] = {Vector(9.0f, 9.0f, 9.0f), Vector(9.0f, 9.0f, 9.0f)};
  data.getUVWderivs(context, 1, derivs);
  for (const Vector& v : derivs) expectVector(v, Vector(0.0f, 0.0f, 0.0f));
}

TEST_F(ShadeDataTest, NormalIsTheUnitNormalOfTheFaceInUVWSpace) {
  data.uvws[0] = Vector(0.0f, 0.0f, 0.0f);
  data.uvws[1] = Vector(3.0f, 0.0f, 0.0f);
  data.uvws[2] = Vector(0.0f, 2.0f, 0.0f);
  // The cross product of the edges (3, 0, 0) and (0, 2, 0) is (0, 0, 6), which normalises to +Z.
  // Swapping two corners reverses the winding and so the sign.
  expectVector(data.getUVWnormal(context, 1), Vector(0.0f, 0.0f, 1.0f));
  std::swap(data.uvws[1], data.uvws[2]);
  expectVector(data.getUVWnormal(context, 1), Vector(0.0f, 0.0f, -1.0f));
}

TEST_F(ShadeDataTest, WithoutFaceDataEveryAnswerIsZero) {
  data.hasData = false;
  Vector bases[3] = {Vector(9.0f, 9.0f, 9.0f), Vector(9.0f, 9.0f, 9.0f), Vector(9.0f, 9.0f, 9.0f)};
  Vector derivs[2] = {Vector(9.0f, 9.0f, 9.0f), Vector(9.0f, 9.0f, 9.0f)};
  data.getUVWbases(context, 1, bases);
  data.getUVWderivs(context, 1, derivs);
  expectVector(data.getUVWcoords(context, 1), Vector(0.0f, 0.0f, 0.0f));
  expectVector(data.getUVWnormal(context, 1), Vector(0.0f, 0.0f, 0.0f));
  for (const Vector& v : bases) expectVector(v, Vector(0.0f, 0.0f, 0.0f));
  for (const Vector& v : derivs) expectVector(v, Vector(0.0f, 0.0f, 0.0f));
}

TEST_F(ShadeDataTest, MaterialEditorRendersUseMapChannelOne) {
  // Set after TestCore has begun its sequence, so the test relies on the flag being read at the
  // time of the call.
  core.sequence.mtlEditRender = 1;
  data.getUVWcoords(context, 3);
  EXPECT_EQ(data.askedChannel, 1);
  Vector bases[3];
  data.getUVWbases(context, 0, bases);
  EXPECT_EQ(data.askedChannel, 1);
}

TEST_F(ShadeDataTest, FaceQueriesHaveNeutralDefaultsAndTheSurfaceIdIsBuiltIn) {
  EXPECT_EQ(data.getFaceMtlID(context), 0);
  EXPECT_EQ(data.getObjectID(context), 0);
  EXPECT_EQ(data.getSmoothingGroup(context), 0);
  EXPECT_EQ(data.getEdgeVisibility(context), 7);
  EXPECT_EQ(data.findInterface(builtInInterfaceId), &data.surfaceId);
  EXPECT_EQ(data.findInterface(builtInInterfaceId)->getOwner(), &data);
  // This is the value of SurfacePropertiesInterfaceId, which plain shade data does not hold, so
  // the search ends with null.
  EXPECT_EQ(data.findInterface(0xffff0003), nullptr);
}

}  // namespace
}  // namespace geometrytest
