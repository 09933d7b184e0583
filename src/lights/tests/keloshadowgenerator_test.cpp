// The shadow type's generator: what Update caches, the host's shadow-map queries, and the shadow
// query of a shading point, whose shadow rays a scene of see-through rectangles records.
#include "host/paramblock.h"
#include "host/tests/testshadecontext.h"
#include "shadowscene.h"
#include "smoothsurface.h"
#include "sobrane/qmcsampler.h"

#include <gtest/gtest.h>

#include <cmath>

namespace shadowtest {
namespace {

constexpr float pi = 3.14159265f;

// Compares each component on its own; a tolerance of 0 asks for exact equality.
void expectVector(const Vector& got, const Vector& want, float tolerance = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

// A light rotated by degrees about the world x axis.
Matrix3 tiltedLightAt(const Vector& position, float degrees) {
  Matrix3 m = RotateXMatrix(degrees * pi / 180.0f);
  m.SetTrans(Point3(position.x, position.y, position.z));
  return m;
}

// The light's local z axis in world space.
Vector axisOf(const Matrix3& m) {
  // Matrix3 transforms row vectors, so row 2 is where (0, 0, 1) ends up, without the translation.
  const Point3 z = m.GetRow(2);
  return Vector(z.x, z.y, z.z);
}

TEST(KeloShadowGenerator, UpdateCachesTheParametersAndTheBoxFaces) {
  KeloShadow* shadow = new KeloShadow;
  IParamBlock2* block = shadow->pblock;
  // Each value set here differs from the parameter's default, so a match in the generator can only
  // come from Update reading the block.
  block->SetValue(shadow_areaShadow, 0, 1);
  block->SetValue(shadow_areaShadowType, 0, 0);
  block->SetValue(shadow_usize, 0, 2.0f);
  block->SetValue(shadow_vsize, 0, 3.0f);
  block->SetValue(shadow_wsize, 0, 4.0f);
  block->SetValue(shadow_subdivs, 0, 5);
  block->SetValue(shadow_bias, 0, -0.5f);
  block->SetValue(shadow_transparentShadows, 0, 0);
  block->SetValue(shadow_smoothShadows, 0, 1);
  ObjLightDesc desc(nullptr);
  auto* generator = static_cast<KeloShadowGenerator*>(shadow->CreateShadowGenerator(nullptr, &desc, SHAD_PARALLEL));
  EXPECT_EQ(generator->parallel, 1);
  EXPECT_EQ(generator->lightDesc, &desc);
  Matrix3 placement = tiltedLightAt(Vector(1.0f, 2.0f, 3.0f), 90.0f);
  struct : RendContext {
    Color GlobalLightLevel() const override { return Color(); }
  } rc;
  EXPECT_EQ(generator->Update(0, rc, nullptr, placement, 1.0f, 45.0f, 100.0f), 1);
  EXPECT_EQ(generator->areaShadow, 1);
  EXPECT_EQ(generator->areaShadowType, 0);
  EXPECT_EQ(generator->subdivs, 5);
  EXPECT_EQ(generator->bias, -0.5f);
  EXPECT_EQ(generator->transparentShadows, 0);
  EXPECT_EQ(generator->smoothShadows, 1);
  expectVector(generator->lightPosition(), Vector(1.0f, 2.0f, 3.0f));
  expectVector(generator->lightAxis(), axisOf(placement));
  // The quarter turn sends z to plus or minus y; the absolute value keeps the check free of the
  // sign convention.
  EXPECT_NEAR(std::fabs(generator->lightAxis().y), 1.0f, 1e-6f) << "turned a quarter about x";
  // Faces 0-1 are u x v (6), 2-3 u x w (8), 4-5 v x w (12): 52 in all.
  const BoxFaceDistribution& faces = generator->boxFaces;
  EXPECT_FLOAT_EQ(faces.total, 52.0f);
  // The running sums are 6, 12, 20, 28, 40 and 52, so the first face has probability 6/52, about
  // 0.115, and the fourth cumulative value is 28/52, about 0.538.
  const float weights[6] = {6, 6, 8, 8, 12, 12};
  float sum = 0.0f;
  for (int i = 0; i < 6; i++) {
    sum += weights[i];
    EXPECT_FLOAT_EQ(faces.probability[i], weights[i] / 52.0f) << i;
    EXPECT_FLOAT_EQ(faces.cumulative[i], sum / 52.0f) << i;
  }
  // Compared exactly: if rounding left the last bound below 1, a coordinate just under 1 would
  // fall past every face.
  EXPECT_EQ(faces.cumulative[5], 1.0f);

  // The host's shadow-map forms answer as if nothing were there.
  TestShadeContext sc;
  // This overload takes map coordinates and answers 0, while the three below answer 1. The shading
  // query that the other tests use is the overload taking a normal and a colour.
  EXPECT_EQ(generator->Sample(sc, 1.0f, 2.0f, 3.0f, 0.1f, 0.1f), 0.0f);
  EXPECT_EQ(generator->QuickSample(1, 2, 3.0f), 1);
  EXPECT_EQ(generator->FiltSample(1, 2, 3.0f, 0), 1.0f);
  EXPECT_EQ(generator->LineSample(1, 2, 3.0f, 4, 5, 6.0f), 1.0f);
  EXPECT_EQ(generator->UpdateViewDepParams(Matrix3(TRUE)), 1);
  generator->FreeBuffer();
  // The generator goes before the shadow type that made it, as in ShadowFixture::TearDown.
  generator->DeleteThis();
  shadow->DeleteThis();
}

// An opaque roof at height 5 over a hit at the origin, under a light at height 20; the query
// answers the light's attenuation (no transparent shadows) unless a test says otherwise.
class ShadowQuery : public ShadowFixture {
protected:
  void SetUp() override {
    ShadowFixture::SetUp();
    // Wide enough for slanted rays too: the one from the origin to a light at (3, 4, 20) crosses
    // height 5 at (0.75, 1).
    addRect(-50.0f, -50.0f, 50.0f, 50.0f, 5.0f);
    set(shadow_transparentShadows, 0);
  }
  const std::vector<SeenRay>& seen() const { return blockers.shader.seen; }
};

TEST_F(ShadowQuery, OutsideThisRenderersRayContextsOrOnShadowRaysThereIsNoShadow) {
  update(lightAt(Vector(0.0f, 0.0f, 20.0f)));
  // Proves that the scene does cast a shadow, so each 1 below comes from the query declining and
  // not from a missing roof.
  ASSERT_EQ(query(), 0.0f) << "the roof shadows the hit";
  blockers.shader.seen.clear();

  RenderGlobalContext* global = context->globContext;
  context->globContext = nullptr;
  EXPECT_EQ(query(), 1.0f) << "no global render context";
  // Put back before the next case, so that each case has just one reason to decline.
  context->globContext = global;

  // Has a valid global context, which leaves the kind of context as the only thing wrong with it.
  TestShadeContext other;
  other.globContext = global;
  Point3 normal(0.0f, 0.0f, 1.0f);
  Color c(1.0f, 1.0f, 1.0f);
  EXPECT_EQ(generator->Sample(other, normal, c), 1.0f) << "not a ray context";

  context->mode = SCMODE_SHADOW;
  EXPECT_EQ(query(), 1.0f) << "a shadow ray";
  context->mode = SCMODE_NORMAL;

  set(shadow_areaShadow, 1);
  set(shadow_areaShadowType, 2);
  // Type 2 lies within the parameter's range of 0 to 2, so a user can set it, yet it must leave
  // the light unshadowed.
  update(lightAt(Vector(0.0f, 0.0f, 20.0f)));
  EXPECT_EQ(query(), 1.0f) << "an area shadow type without a query";
  EXPECT_TRUE(seen().empty());
}

TEST_F(ShadowQuery, AHardShadowRayRunsFromTheBiasedPointToTheLight) {
  set(shadow_bias, 0.5f);
  context->dPdx = Vector(1.0f, 0.0f, 0.0f);
  context->dPdy = Vector(0.0f, 2.0f, 0.0f);
  update(lightAt(Vector(3.0f, 4.0f, 20.0f)));
  EXPECT_EQ(query(), 0.0f);
  ASSERT_EQ(seen().size(), 1u);
  const SeenRay& ray = seen()[0];
  expectVector(ray.origin, Vector(0.0f, 0.0f, 0.5f));
  // The light (3, 4, 20) minus the biased point (0, 0, 0.5). The direction is not normalised: its
  // length, about 20.13, is the distance to the light.
  const Vector d(3.0f, 4.0f, 19.5f);
  expectVector(ray.direction, d);
  EXPECT_EQ(ray.flags, 0x4008u);
  EXPECT_EQ(ray.mode, SCMODE_SHADOW);
  EXPECT_EQ(ray.light, &lightDesc);
  // When the starting point moves by dPdx and the light stays put, the direction changes by -dPdx.
  // Dividing by the distance gives about -0.0497 in x.
  expectVector(ray.dDdx, Vector(-1.0f, 0.0f, 0.0f) / d.length(), 1e-6f);
  expectVector(ray.dDdy, Vector(0.0f, -2.0f, 0.0f) / d.length(), 1e-6f);

  // A parallel light: only the part along its axis, and no differentials.
  blockers.shader.seen.clear();
  update(tiltedLightAt(Vector(3.0f, 4.0f, 20.0f), 30.0f), SHAD_PARALLEL);
  EXPECT_EQ(query(), 0.0f);
  ASSERT_EQ(seen().size(), 1u);
  const Vector z = axisOf(tiltedLightAt(Vector(0.0f, 0.0f, 0.0f), 30.0f));
  const Vector toLight = Vector(3.0f, 4.0f, 20.0f) - Vector(0.0f, 0.0f, 0.5f);
  // The * of two vectors is their dot product, so this projects the way to the light onto the
  // light's axis. Moving the light sideways would not turn the ray.
  expectVector(seen()[0].direction, z * (toLight * z));
  expectVector(seen()[0].dDdx, Vector(0.0f, 0.0f, 0.0f), 0.0f);
  expectVector(seen()[0].dDdy, Vector(0.0f, 0.0f, 0.0f), 0.0f);
}

TEST_F(ShadowQuery, AHardShadowOfALightBehindTheSurfaceIsZeroWithTheColourKept) {
  set(shadow_transparentShadows, 1);
  // Nothing stands between the point and this light, so the 0 comes from the light lying below the
  // surface and not from a blocker.
  update(lightAt(Vector(0.0f, 0.0f, -20.0f)));
  Color c(0.8f, 0.6f, 0.4f);
  EXPECT_EQ(query(c), 0.0f);
  EXPECT_EQ(c, Color(0.8f, 0.6f, 0.4f));
  EXPECT_TRUE(seen().empty());
}

TEST_F(ShadowQuery, TransparentShadowsFilterTheColourByWhatTheRayPasses) {
  blockers.shader.opacity = CoreColor(1.0f, 0.5f, 0.0f);
  update(lightAt(Vector(0.0f, 0.0f, 20.0f)));
  Color c(0.8f, 0.6f, 0.4f);
  // The roof passes (0, 0.5, 1), which averages 0.5. Without transparent shadows this one factor
  // carries the whole effect and the colour stays as it was.
  EXPECT_FLOAT_EQ(query(c), 0.5f);
  EXPECT_EQ(c, Color(0.8f, 0.6f, 0.4f));

  set(shadow_transparentShadows, 1);
  update(lightAt(Vector(0.0f, 0.0f, 20.0f)));
  // Now the filter goes into the colour alone: 0.8 x 0, 0.6 x 0.5 and 0.4 x 1. The factor stays 1,
  // so the light isn't dimmed twice.
  EXPECT_EQ(query(c), 1.0f);
  EXPECT_FLOAT_EQ(c.r, 0.0f);
  EXPECT_FLOAT_EQ(c.g, 0.3f);
  EXPECT_FLOAT_EQ(c.b, 0.4f);
}

TEST_F(ShadowQuery, TheShadingPointMovesByTheBiasAndSmoothShadowsStartOnTheSurfacesWorldPoint) {
  // The surface's own point for smooth shadows, away from the flat hit point.
  lighttest::SmoothSurface surface(Vector(1.0f, 2.0f, 0.25f));
  context->hit.surfaceData = &surface;
  // The surface stays attached throughout, so the cases with smooth 0 also show that it is
  // ignored. The bias is added along the normal after the starting point is chosen: 0.25 + 0.5
  // gives 0.75 in the last case.
  const struct {
    float bias;
    int smooth;
    Vector origin;
  } cases[] = {
      {0.0f, 0, Vector(0.0f, 0.0f, 0.0f)},  {0.5f, 0, Vector(0.0f, 0.0f, 0.5f)},
      {-0.3f, 0, Vector(0.0f, 0.0f, -0.3f)}, {0.0f, 1, Vector(1.0f, 2.0f, 0.25f)},
      {0.5f, 1, Vector(1.0f, 2.0f, 0.75f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "bias " << c.bias << " smooth " << c.smooth);
    set(shadow_bias, c.bias);
    set(shadow_smoothShadows, c.smooth);
    // The generator works from cached values, so changed parameters count only after another
    // update.
    update(lightAt(Vector(0.0f, 0.0f, 20.0f)));
    blockers.shader.seen.clear();
    query();
    ASSERT_EQ(seen().size(), 1u);
    expectVector(seen()[0].origin, c.origin);
  }
}

// Area samples are the core's point set of the query's pattern: the first coordinate picks the
// face or height, the spawned context's dimension 1 the place across it.
class AreaSamples : public ShadowQuery {
protected:
  // The point set of runSamples for the next query from the context: its spawn takes one
  // dimension of the context, the sampler the next.
  uint32_t nextSeed(int patternId) const {
    // Has to mirror the sampler's own seeding: sequence seed and index are hashed together, then
    // the pattern with its dimension. With the context at dimension 0, the pattern is paired with
    // 1.
    return KUtils::hashCombine(KUtils::hashCombine(context->qmcSeed, context->qmcIndex),
                               KUtils::hashCombine(static_cast<uint32_t>(patternId),
                                                   static_cast<uint32_t>(context->qmcDimension + 1)));
  }
};

TEST_F(AreaSamples, ShadowRaysGoToPointsOnTheBoxOrSphereAroundTheirCentre) {
  set(shadow_areaShadow, 1);
  set(shadow_usize, 4.0f);
  set(shadow_vsize, 6.0f);
  set(shadow_wsize, 8.0f);
  set(shadow_subdivs, 3);
  set(shadow_bias, 0.0f);
  const Vector lightPos(3.0f, -2.0f, 30.0f);
  const Vector p(0.0f, 0.0f, 0.0f);
  const Vector z = axisOf(tiltedLightAt(lightPos, 30.0f));
  // For a parallel light the centre is the light's position projected onto the axis through p, the
  // same rule as for its hard shadow. usize doubles as the sphere's radius, and with radius 0
  // every sample falls on the centre.
  const struct {
    int type;
    int patternId;
    ULONG flags;
    float radius;
    Vector centre;
  } cases[] = {
      {areaShadowBox, 704306, 0, 4.0f, lightPos},
      {areaShadowSphere, 1760854, 0, 4.0f, lightPos},
      {areaShadowBox, 704306, SHAD_PARALLEL, 4.0f, p + z * ((lightPos - p) * z)},
      {areaShadowSphere, 1760854, SHAD_PARALLEL, 4.0f, p + z * ((lightPos - p) * z)},
      {areaShadowSphere, 1760854, SHAD_PARALLEL, 0.0f, p + z * ((lightPos - p) * z)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " flags " << c.flags << " radius " << c.radius);
    set(shadow_areaShadowType, c.type);
    set(shadow_usize, c.radius);
    // The light turned: the box stays aligned with the world.
    KeloShadowGenerator& g = update(tiltedLightAt(lightPos, 30.0f), c.flags);
    blockers.shader.seen.clear();
    // Taken before the query, because it depends on the context's dimension as the query finds it.
    const uint32_t seed = nextSeed(c.patternId);
    EXPECT_EQ(query(), 0.0f);
    // 3 subdivs give 3 x 3 samples, and the roof stops every one, so ray i of the record belongs
    // to sample i.
    ASSERT_EQ(seen().size(), 9u);
    for (int i = 0; i < 9; i++) {
      const float x = KUtils::qmcValue(static_cast<uint32_t>(i), 0, seed);
      const float b = KUtils::qmcValue(static_cast<uint32_t>(i), 1, seed);
      Vector q;
      if (c.type == areaShadowBox) {
        // The expected point comes from the generator's own distribution, so the limits below are
        // the independent check: sizes 4, 6 and 8 allow 2, 3 and 4 to either side of the centre.
        q = g.boxFaces.point(x, b, c.centre);
        const Vector local = q - c.centre;
        EXPECT_LE(std::fabs(local.x), 2.0f + 1e-4f);
        EXPECT_LE(std::fabs(local.y), 3.0f + 1e-4f);
        EXPECT_LE(std::fabs(local.z), 4.0f + 1e-4f);
      } else {
        // Heights spread evenly over -1 to 1 cover a sphere evenly by area. For x = 0.25 the
        // height is -0.5 and the ring's radius about 0.866.
        const float height = 2.0f * x - 1.0f, ring = std::sqrt(1.0f - height * height);
        const float phi = 2.0f * pi * b;
        q = c.centre + Vector(ring * std::cos(phi), ring * std::sin(phi), height) * c.radius;
      }
      const SeenRay& ray = seen()[static_cast<size_t>(i)];
      expectVector(ray.origin, p);
      expectVector(ray.direction, q - p, 1e-3f);
      // A hard shadow ray carries 0x4008 instead.
      EXPECT_EQ(ray.flags, 0x8u);
      EXPECT_EQ(ray.light, &lightDesc);
    }
  }
}

TEST_F(AreaSamples, TheSampleCountIsSubdivsSquaredOrTheCoresInPassThree) {
  set(shadow_areaShadow, 1);
  set(shadow_subdivs, 5);
  update(lightAt(Vector(0.0f, 0.0f, 20.0f)));
  EXPECT_EQ(query(), 0.0f);
  EXPECT_EQ(seen().size(), 25u);
  blockers.shader.seen.clear();
  // No update is needed in between: the count is chosen anew at each query, and in this pass
  // subdivs has no say.
  context->passKind = 3;
  EXPECT_EQ(query(), 0.0f);
  EXPECT_EQ(seen().size(), static_cast<size_t>(KUtils::QMCSampler::defaultCount));
}

TEST_F(AreaSamples, AWideBoxWithoutAreaPutsEverySampleOnItsCentre) {
  set(shadow_areaShadow, 1);
  set(shadow_areaShadowType, areaShadowBox);
  set(shadow_usize, 10.0f);
  set(shadow_vsize, 0.0f);
  set(shadow_wsize, 0.0f);
  set(shadow_subdivs, 4);
  set(shadow_bias, 0.0f);
  // Each face has a side of length 0, so all six areas and their total are 0 and no face can be
  // picked by area. The samples must still be finite: all 16 rays go exactly to the centre.
  update(lightAt(Vector(3.0f, 4.0f, 20.0f)));
  EXPECT_EQ(query(), 0.0f);
  ASSERT_EQ(seen().size(), 16u);
  for (const SeenRay& ray : seen()) expectVector(ray.direction, Vector(3.0f, 4.0f, 20.0f), 0.0f);
}

// Without a roof: the light's sphere or box centred on the surface's plane, half above it.
using OpenSky = ShadowFixture;

TEST_F(OpenSky, AreaSamplesBehindTheSurfaceCountAsBlocked) {
  set(shadow_areaShadow, 1);
  set(shadow_bias, 0.0f);
  set(shadow_transparentShadows, 0);
  set(shadow_areaShadowType, areaShadowSphere);
  // The light lies in the surface's plane, so nothing but the side a sample falls on decides. The
  // default of 8 subdivs gives 64 samples, and the 32 whose x is at least 0.5 have heights of 0 or
  // more.
  update(lightAt(Vector(30.0f, 0.0f, 0.0f)));
  EXPECT_FLOAT_EQ(query(), 0.5f) << "64 heights stratified about the plane";
  set(shadow_areaShadowType, areaShadowBox);
  update(lightAt(Vector(30.0f, 0.0f, 0.0f)));
  // The default sizes make a cube, so each face is picked with probability 1/6: 1/6 + 4/6 x 1/2 =
  // 1/2. The split of the sides is not exact for 64 samples, hence the wide tolerance.
  EXPECT_NEAR(query(), 0.5f, 0.1f) << "one cap face above, one below, four sides halved";
}

}  // namespace
}  // namespace shadowtest
