/*
 * Checks how strand maps are read at a root and what the sampler makes of the colours. The fixture
 * joins a small fur mesh, a parameter record and a sampler. A test puts its own map into the
 * record, calls an eval method with a face and barycentric weights, and compares the returned
 * value, or what the map saw. Maps may be changed between calls because the sampler looks at the
 * record when it evaluates. The last tests go below the sampler, to the texture bases of a face
 * and to the texture coordinates handed out for a strand's own faces.
 */
#include "strandmapsampler.h"

#include "furmesh.h"
#include "strandfaceuvws.h"
#include "strandparams.h"
#include "strandshadecontext.h"

#include "host/mtl.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using KUtils::Vector;

// Compares each component to within 1e-5, since tilts and bases come out of float arithmetic and
// need not match to the last bit.
void expectVector(const Vector &got, const Vector &want) {
  EXPECT_NEAR(got.x, want.x, 1e-5f);
  EXPECT_NEAR(got.y, want.y, 1e-5f);
  EXPECT_NEAR(got.z, want.z, 1e-5f);
}

class ConstantMap : public Texmap {
public:
  // The context is ignored, so a result depends on which map was read and never on where.
  explicit ConstantMap(AColor c) : c(c) {}
  AColor EvalColor(ShadeContext &) override { return c; }
  AColor c;
};

// Two by two squares over the unit square of channel 1: white where floor(2u) + floor(2v) is
// even.
class CheckerMap : public Texmap {
public:
  AColor EvalColor(ShadeContext &sc) override {
    const Point3 uvw = sc.UVW(1);
    // At u 0.5, v 0.25 this is floor(1) + floor(0.5) = 1, a black square. At u 1, v 1 it is 2 + 2
    // = 4, which is white again although the point lies on the outer edge.
    const int cell = static_cast<int>(std::floor(2.0f * uvw.x)) + static_cast<int>(std::floor(2.0f * uvw.y));
    const float value = cell % 2 == 0 ? 1.0f : 0.0f;
    return AColor(value, value, value, 1.0f);
  }
};

// Keeps what a map sees of the context.
class ProbeMap : public Texmap {
public:
  AColor EvalColor(ShadeContext &sc) override {
    time = sc.CurTime();
    point = sc.P();
    view = sc.V();
    normal = sc.Normal();
    inEditor = sc.InMtlEditor();
    // Two channels are read because they behave differently: the mesh has coordinates in channel 1
    // and none in channel 3.
    uvw1 = sc.UVW(1);
    uvw3 = sc.UVW(3);
    relBox = sc.PObjRelBox();
    sc.ScreenUV(screenUV, screenDUV);
    duvw = sc.DUVW(1);
    classId = sc.ClassID();
    nodeId = sc.NodeID();
    rayDiam = sc.RayDiam();
    globalEnvironment = sc.EvalGlobalEnvironMap(Point3(0.0f, 0.0f, 1.0f));
    projection = sc.ProjType();
    return AColor(0.0f, 0.0f, 0.0f, 1.0f);
  }
  // These start values differ from what the test expects, so a probe that was never evaluated
  // fails instead of passing by chance.
  TimeValue time = -1;
  Point3 point, view, normal, uvw1, uvw3, relBox, duvw;
  Point2 screenUV{-1.0f, -1.0f}, screenDUV{-1.0f, -1.0f};
  BOOL inEditor = FALSE;
  Class_ID classId{1, 1};
  int nodeId = 0;
  float rayDiam = -1.0f;
  AColor globalEnvironment{1.0f, 1.0f, 1.0f, 1.0f};
  int projection = -1;
};

// Members are initialised in the order they are declared, so source and params must stay above the
// sampler that is built from them.
class StrandMaps : public ::testing::Test {
protected:
  FurMesh source;
  StrandParams params;
  StrandMapSampler sampler{params, source.placement};
  Vector corners[2][3];

  void SetUp() override {
    // Fills the three corner positions of both faces. The direction methods take them as an
    // argument, to turn texture directions into directions in space.
    for (int f = 0; f < 2; f++) source.corners(f, corners[f]);
  }
};

// A root at the barycentric point (0.5, 0.25, 0.25) of face 0 lies at (1, 0.5): u = 0.5, v = 0.25.
TEST_F(StrandMaps, TheContextDescribesTheRootAndNothingElse) {
  ProbeMap probe;
  params.densityMap = &probe;
  // The last two arguments, (9, 9, 9) and (1, 0, 0), must not reach the map: the probe still finds
  // its point at the origin and its normal along +Z.
  sampler.evalDensity(0, Vector(0.5f, 0.25f, 0.25f), Vector(9.0f, 9.0f, 9.0f), Vector(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(probe.time, 0);
  EXPECT_EQ(probe.point, Point3(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(probe.view, Point3(0.0f, 0.0f, -1.0f));
  EXPECT_EQ(probe.normal, Point3(0.0f, 0.0f, 1.0f));
  EXPECT_TRUE(probe.inEditor);
  // Only the coordinates are interpolated from the face's corners, so these three allow a
  // tolerance while the fixed context values are compared exactly.
  EXPECT_NEAR(probe.uvw1.x, 0.5f, 1e-6f);
  EXPECT_NEAR(probe.uvw1.y, 0.25f, 1e-6f);
  EXPECT_NEAR(probe.uvw1.z, 0.25f, 1e-6f);
  EXPECT_EQ(probe.uvw3, Point3(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(probe.relBox, Point3(-1.0f, -1.0f, -1.0f));
  EXPECT_EQ(probe.screenUV, Point2(0.0f, 0.0f));
  EXPECT_EQ(probe.screenDUV, Point2(0.0f, 0.0f));
  EXPECT_EQ(probe.duvw, Point3(0.001f, 0.001f, 0.001f));
  EXPECT_EQ(probe.classId, Class_ID(0, 0));
  EXPECT_EQ(probe.nodeId, -1);
  EXPECT_EQ(probe.rayDiam, 0.0f);
  EXPECT_EQ(probe.globalEnvironment.a, 0.0f);
  EXPECT_EQ(probe.projection, PROJ_PARALLEL);
}

TEST_F(StrandMaps, MonoMapsAreReadAtTheRootsTextureCoordinates) {
  CheckerMap checker;
  params.lengthMap = &checker;
  struct Case {
    int face;
    Vector bary;
    float value;
  };
  // Face 0 covers u >= v, face 1 u <= v.
  const Case cases[] = {
      {0, {0.5f, 0.25f, 0.25f}, 0.0f},  // u 0.5, v 0.25
      {0, {0.8f, 0.1f, 0.1f}, 1.0f},    // u 0.2, v 0.1
      {0, {0.0f, 0.0f, 1.0f}, 1.0f},    // u 1, v 1: the corner (2, 2)
      {1, {0.7f, 0.1f, 0.2f}, 1.0f},    // u 0.1, v 0.3
      {1, {0.2f, 0.1f, 0.7f}, 0.0f},    // u 0.1, v 0.8
  };
  // The first weight differs in each case and so names the one that failed. In the last case u
  // 0.1, v 0.8 gives floor(0.2) + floor(1.6) = 1, hence 0.
  for (const Case &c : cases) EXPECT_EQ(sampler.evalLength(c.face, c.bary, {}, {}), c.value) << c.bary.x;
}

TEST_F(StrandMaps, EachMonoOperationReadsItsOwnMapAndAnswersOneWithout) {
  // Five different values, so that an operation reading a neighbour's map is noticed. The black
  // density map also shows that a map answering 0 is not taken for a missing one, which answers 1.
  ConstantMap length(AColor(0.1f, 0.1f, 0.1f)), bend(AColor(0.2f, 0.2f, 0.2f)), gravity(AColor(0.3f, 0.3f, 0.3f)),
      density(AColor(0.0f, 0.0f, 0.0f)), thickness(AColor(0.5f, 0.5f, 0.5f));
  const Vector b(1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f);
  EXPECT_EQ(sampler.evalLength(0, b, {}, {}), 1.0f);
  EXPECT_EQ(sampler.evalBend(0, b, {}, {}), 1.0f);
  EXPECT_EQ(sampler.evalGravity(0, b, {}, {}), 1.0f);
  EXPECT_EQ(sampler.evalDensity(0, b, {}, {}), 1.0f);
  EXPECT_EQ(sampler.evalThickness(0, b, {}, {}), 1.0f);
  params.lengthMap = &length;
  params.bendMap = &bend;
  params.gravityMap = &gravity;
  params.densityMap = &density;
  params.thicknessMap = &thickness;
  EXPECT_FLOAT_EQ(sampler.evalLength(0, b, {}, {}), 0.1f);
  EXPECT_FLOAT_EQ(sampler.evalBend(0, b, {}, {}), 0.2f);
  EXPECT_FLOAT_EQ(sampler.evalGravity(0, b, {}, {}), 0.3f);
  EXPECT_FLOAT_EQ(sampler.evalDensity(0, b, {}, {}), 0.0f);
  EXPECT_FLOAT_EQ(sampler.evalThickness(0, b, {}, {}), 0.5f);
}

// Face 0's texture directions in channel 1 are +X (u) and +Y (v).
TEST_F(StrandMaps, ColourMapsTiltAlongTheFacesTextureDirections) {
  const Vector b(0.5f, 0.25f, 0.25f);
  const Vector d(0.0f, 0.6f, 0.8f);
  Vector out;
  // With neither map set, both operations must hand back d as it came in.
  expectVector(sampler.evalDirection(out, 0, b, {}, d, corners[0]), d);
  expectVector(sampler.evalInitialDirection(out, 0, b, {}, d, corners[0]), d);

  struct Case {
    AColor colour;
    Vector want;
  };
  // The result is (red - 0.5) * u + (green - 0.5) * v + blue * d. Red 1, green 0.5, blue 0 leaves
  // 0.5 * (1, 0, 0), while mid grey in red and green with blue 1 gives d itself.
  const Case cases[] = {
      {AColor(0.5f, 0.5f, 1.0f), d},
      {AColor(1.0f, 0.5f, 0.0f), Vector(0.5f, 0.0f, 0.0f)},
      {AColor(0.5f, 0.0f, 0.0f), Vector(0.0f, -0.5f, 0.0f)},
      {AColor(0.5f, 0.5f, 2.0f), d * 2.0f},
  };
  // Only one of the two maps is bound at a time; the other operation must then return d unchanged,
  // which shows that neither falls back on its neighbour's map.
  for (const Case &c : cases) {
    ConstantMap map(c.colour);
    params.directionMap = &map;
    params.initialDirectionMap = nullptr;
    expectVector(sampler.evalDirection(out, 0, b, {}, d, corners[0]), c.want);
    expectVector(sampler.evalInitialDirection(out, 0, b, {}, d, corners[0]), d);
    params.directionMap = nullptr;
    params.initialDirectionMap = &map;
    expectVector(sampler.evalInitialDirection(out, 0, b, {}, d, corners[0]), c.want);
    expectVector(sampler.evalDirection(out, 0, b, {}, d, corners[0]), d);
  }
}

// Without coordinates in the map channel the tilt follows a frame around d: u = (d.y, -d.x, 0)
// normalised, v = d x u.
TEST_F(StrandMaps, WithoutCoordinatesTheTiltFollowsAFrameAroundTheDirection) {
  // The mesh has no channel 3, so there are no texture directions to tilt along.
  params.mapChannel = 3;
  const Vector d(1.0f, 0.0f, 0.0f);
  Vector out;
  // For d = (1, 0, 0) the frame is u = (0, -1, 0) and v = d x u = (0, 0, -1). Red 1 adds half of u
  // and green 1 half of v; blue 0 removes d from the sum.
  ConstantMap red(AColor(1.0f, 0.5f, 0.0f)), green(AColor(0.5f, 1.0f, 0.0f));
  params.directionMap = &red;
  expectVector(sampler.evalDirection(out, 0, Vector(0.5f, 0.25f, 0.25f), {}, d, corners[0]), Vector(0.0f, -0.5f, 0.0f));
  params.directionMap = &green;
  expectVector(sampler.evalDirection(out, 0, Vector(0.5f, 0.25f, 0.25f), {}, d, corners[0]), Vector(0.0f, 0.0f, -0.5f));
}

TEST_F(StrandMaps, BasesOfFacesWhoseCoordinatesSpanNoArea) {
  // The nines are markers: they tell a basis that was set to zero from one that was not written.
  // The return value says whether the channel exists, so it is 1 even when both bases are zero.
  Vector dPdu(9.0f, 9.0f, 9.0f), dPdv(9.0f, 9.0f, 9.0f);
  // Channel 2, face 0: u grows 1 per 2 along edge 1 (+X), v never changes.
  ASSERT_EQ(computeUVBases(source.info, 2, 0, corners[0], dPdu, dPdv), 1);
  expectVector(dPdu, Vector(1.0f, 0.0f, 0.0f));
  expectVector(dPdv, Vector(0.0f, 0.0f, 0.0f));
  // Face 1: all three coordinates equal.
  ASSERT_EQ(computeUVBases(source.info, 2, 1, corners[1], dPdu, dPdv), 1);
  expectVector(dPdu, Vector(0.0f, 0.0f, 0.0f));
  expectVector(dPdv, Vector(0.0f, 0.0f, 0.0f));
  // Channel 3 is absent: the outputs stay.
  dPdu = dPdv = Vector(9.0f, 9.0f, 9.0f);
  EXPECT_EQ(computeUVBases(source.info, 3, 0, corners[0], dPdu, dPdv), 0);
  expectVector(dPdu, Vector(9.0f, 9.0f, 9.0f));
  expectVector(dPdv, Vector(9.0f, 9.0f, 9.0f));

  // With both bases zero a colour map only scales d by blue.
  params.mapChannel = 2;
  // Red and green of 1 add 0.5 * 0 each, so only 3 * (0, 0, 1) remains.
  ConstantMap map(AColor(1.0f, 1.0f, 3.0f));
  params.directionMap = &map;
  Vector out;
  const Vector d(0.0f, 0.0f, 1.0f);
  expectVector(sampler.evalDirection(out, 1, Vector(0.2f, 0.3f, 0.5f), {}, d, corners[1]), Vector(0.0f, 0.0f, 3.0f));
}

TEST(StrandFaceUVWs, TheSurfaceAtTheRootWithThePositionAlongTheStrandAsW) {
  FurMesh source;
  struct Case {
    const char *name;
    StrandWCoord wCoord;
    int channel;
    int faceMapped;
    int found;
    Vector corner1;  // corner 1 of face 0
  };
  // 7/8 has an exact float value, so the corners' w can be compared without a tolerance below.
  const float w = 7.0f / 8.0f;  // the tip of a strand of 8 knots
  // Generated w needs both its switch and a matching channel, otherwise the mesh's 0.25 stays. In
  // a channel the mesh lacks, generation still counts as found, with u and v at 0; without it the
  // result is 0 and the corners keep their -1. Face mapping replaces the mesh's coordinates by
  // fixed ones per corner.
  const Case cases[] = {
      {"no w", {0, 2}, 1, 0, 1, {1.0f, 0.0f, 0.25f}},
      {"w in another channel", {1, 2}, 1, 0, 1, {1.0f, 0.0f, 0.25f}},
      {"w channel", {1, 2}, 2, 0, 1, {1.0f, 0.0f, w}},
      {"w channel the mesh lacks", {1, 3}, 3, 0, 1, {0.0f, 0.0f, w}},
      {"a channel the mesh lacks", {0, 3}, 3, 0, 0, {-1.0f, -1.0f, -1.0f}},
      {"face mapping", {0, 1}, 1, 1, 1, {1.0f, 0.0f, 0.0f}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Vector out[3] = {{-1.0f, -1.0f, -1.0f}, {-1.0f, -1.0f, -1.0f}, {-1.0f, -1.0f, -1.0f}};
    EXPECT_EQ(strandFaceUVWs(source.info, out, c.channel, 0, c.faceMapped, c.wCoord, w), c.found);
    expectVector(out[1], c.corner1);
    // A face sits at one position along the strand, so its three corners must share the same w.
    if (c.wCoord.generate && c.channel == c.wCoord.channel) {
      for (const Vector &corner : out) EXPECT_EQ(corner.z, w);
    }
  }
}

}  // namespace
