// The reflect/refract map: its cached settings and where its evaluation stops before tracing
// or traces, in the test driver whose background is a uniform white.
#include "materials/kelomap.h"

#include "host/isave.h"
#include "host/keytrack.h"
#include "host/paramblock.h"
#include "host/tests/testshadecontext.h"
#include "sobrane/qmcsampler.h"
#include "materials/tests/kelomtltesting.h"
#include "materialsfixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using materialstest::Vector;
using M = KeloMap;
using Ptr = std::unique_ptr<KeloMap, kelomtltest::DeleteTarget>;

void update(KeloMap &map, TimeValue t = 0) {
  Interval valid = FOREVER;
  map.Update(t, valid);
}

TEST(KeloMapClass, CachesFogAndSquaredCutOffs) {
  Ptr map(new KeloMap());
  EXPECT_EQ(map->GetParamBlock(0)->GetInt(M::shadows), 0);
  EXPECT_EQ(map->GetParamBlock(0)->GetInt(M::reflect_maxDepth), 5);
  update(*map);
  EXPECT_FALSE(map->hasFog());
  EXPECT_NEAR(map->reflectCutOffSqr(), 0.01f, 1e-7f);
  // White fog is no fog, whatever the multiplier.
  map->GetParamBlock(0)->SetValue(M::fogMultiplier, 0, 2.0f);
  update(*map);
  EXPECT_FALSE(map->hasFog());
  map->GetParamBlock(0)->SetValue(M::fog_color, 0, Color(0.5f, 1.0f, 1.0f));
  update(*map);
  EXPECT_TRUE(map->hasFog());
  EXPECT_NEAR(map->processedFog().r, 0.25f, 1e-6f);
  EXPECT_EQ(map->processedFog().g, 1.0f);
  EXPECT_EQ(map->GetInterface(0x66b073ea), map.get());
  EXPECT_NE(map->GetInterface(I_SUBMAP), nullptr);
  EXPECT_EQ(map->NumSubTexmaps(), 3);
  EXPECT_EQ(map->GetReference(M::emptyRef), nullptr);
}

// Animated filter, exit and fog colours are read again at each time.
TEST(KeloMapClass, AnimatedColoursNarrowTheValidity) {
  Ptr map(new KeloMap());
  AnimateOn();
  map->GetParamBlock(0)->SetValue(M::fog_color, 1600, Color(0.5f, 0.5f, 0.5f));
  AnimateOff();
  Interval valid = FOREVER;
  map->Update(0, valid);
  EXPECT_NE(valid, FOREVER);
  EXPECT_FALSE(map->hasFog());
  map->Update(1600, valid);
  EXPECT_TRUE(map->hasFog());
}

// A render whose settings limit the depth puts its one depth in place of both of the map's.
TEST(KeloMapClass, TheRendersDepthLimitReplacesBothMaxDepths) {
  Ptr map(new KeloMap());
  map->GetParamBlock(0)->SetValue(M::refract_maxDepth, 0, 7);
  drivertest::TestProgress progress;
  KUtils::SequenceData data;
  data.progress = &progress;
  data.numThreads = 1;
  data.params.options_maxDepth = 2;
  for (int limit : {0, 1}) {
    data.params.options_limitDepth = limit;
    getRenderDriver()->beginSequence(data);
    map->GetParamBlock(0)->SetValue(M::reflect_maxDepth, 0, 5);
    update(*map);
    getRenderDriver()->endSequence();
    EXPECT_EQ(map->reflectMaxDepth(), limit ? 2 : 5);
    EXPECT_EQ(map->refractMaxDepth(), limit ? 2 : 7);
  }
}

class KeloMapEval : public materialstest::MaterialsFixture {
protected:
  void SetUp() override {
    MaterialsFixture::SetUp();
    setHit(Vector(0.0f, 0.0f, -1.0f), Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, 1.0f));
    data.params.options_reflectionRefraction = 1;
    pb()->SetValue(M::reflect_exitColor, 0, Color(0.0f, 0.5f, 0.0f));
    pb()->SetValue(M::refract_exitColor, 0, Color(0.0f, 0.0f, 0.5f));
  }
  IParamBlock2 *pb() { return map->GetParamBlock(0); }
  AColor eval(int type, unsigned flags = 0, int rayLevel = 0, int mode = SCMODE_NORMAL) {
    pb()->SetValue(M::type, 0, type);
    update(*map);
    context->rayFlags = flags;
    context->rayLevel = rayLevel;
    context->mode = mode;
    return map->EvalColor(*context);
  }

  Ptr map{new KeloMap()};
};

TEST_F(KeloMapEval, TracesIntoTheWhiteBackground) {
  EXPECT_EQ(eval(0), AColor(1.0f, 1.0f, 1.0f, 1.0f));
  EXPECT_EQ(eval(1), AColor(1.0f, 1.0f, 1.0f, 1.0f));
  pb()->SetValue(M::reflect_color, 0, Color(0.5f, 0.25f, 1.0f));
  EXPECT_EQ(eval(0), AColor(0.5f, 0.25f, 1.0f, 1.0f));
  // A black filter stops before any ray.
  pb()->SetValue(M::reflect_color, 0, Color(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(eval(0), AColor(0.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_EQ(eval(2), AColor(0.0f, 0.0f, 0.0f, 1.0f));
}

// The map's own environment takes the background's place for its rays; a glossy reflection is
// sharp while the render's glossy effects are off.
TEST_F(KeloMapEval, OwnEnvironmentAndGlossySwitch) {
  auto *probe = new kelomtltest::ProbeMap();
  map->SetSubTexmap(2, probe);
  EXPECT_EQ(eval(0), AColor(0.5f, 0.5f, 0.5f, 1.0f));
  pb()->SetValue(M::EnvironmentMapOn, 0, 0);
  EXPECT_EQ(eval(0), AColor(1.0f, 1.0f, 1.0f, 1.0f));
  pb()->SetValue(M::reflect_glossy, 0, 1);
  pb()->SetValue(M::reflect_glossiness, 0, 5.0f);
  data.params.options_glossyEffects = 0;
  EXPECT_EQ(eval(0), AColor(1.0f, 1.0f, 1.0f, 1.0f));
  data.params.options_glossyEffects = 1;
  pb()->SetValue(M::reflect_subdivs, 0, 2);
  const AColor glossy = eval(0);
  EXPECT_LE(glossy.r, 1.0f);
  EXPECT_EQ(glossy.a, 1.0f);
}

TEST_F(KeloMapEval, StopsWhereTheRenderOrTheContextSaysSo) {
  TestShadeContext other;
  pb()->SetValue(M::type, 0, 0);
  update(*map);
  EXPECT_EQ(map->EvalColor(other), AColor(0.0f, 0.0f, 0.0f, 0.0f));
  data.params.options_reflectionRefraction = 0;
  EXPECT_EQ(eval(0), AColor(0.0f, 0.0f, 0.0f, 0.0f));
  data.params.options_reflectionRefraction = 1;
  // GI rays without the render's GI caustics.
  context->giDepth = 1;
  EXPECT_EQ(eval(0), AColor(0.0f, 0.0f, 0.0f, 0.0f));
  EXPECT_EQ(eval(1), AColor(0.0f, 0.0f, 0.0f, 0.0f));
  context->giDepth = 0;
  // Photon rays on surfaces that generate no caustics.
  KUtils::SurfaceProperties noCaustics;
  context->surfaceProperties = &noCaustics;
  EXPECT_EQ(eval(0, 0x20), AColor(0.0f, 0.0f, 0.0f, 0.0f));
  context->surfaceProperties = nullptr;
  // The back side reflects only when asked to.
  context->KUtils::KeloContext::backFace = 1;
  EXPECT_EQ(eval(0), AColor(0.0f, 0.0f, 0.0f, 1.0f));
  pb()->SetValue(M::reflect_backSide, 0, 1);
  EXPECT_EQ(eval(0), AColor(1.0f, 1.0f, 1.0f, 1.0f));
  context->KUtils::KeloContext::backFace = 0;
}

TEST_F(KeloMapEval, DepthAndWeightGiveTheExitColour) {
  pb()->SetValue(M::reflect_maxDepth, 0, 1);
  EXPECT_EQ(eval(0, 0, 1), AColor(0.0f, 0.5f, 0.0f, 1.0f));
  EXPECT_EQ(eval(0, 0, 0), AColor(1.0f, 1.0f, 1.0f, 1.0f));
  // A weight whose squared length 0.0075 is below 0.1², except on photon rays.
  context->weight = materialstest::CoreColor(0.05f, 0.05f, 0.05f);
  EXPECT_EQ(eval(0), AColor(0.0f, 0.5f, 0.0f, 1.0f));
  EXPECT_EQ(eval(1), AColor(0.0f, 0.0f, 0.5f, 1.0f));
  EXPECT_NE(eval(0, 0x20), AColor(0.0f, 0.5f, 0.0f, 1.0f));
  context->weight = materialstest::white;
}

TEST_F(KeloMapEval, ShadowRaysPassOnlyWithTheShadowSwitch) {
  EXPECT_EQ(eval(1, 0x8, 0, SCMODE_SHADOW), AColor(0.0f, 0.0f, 0.0f, 0.0f));
  pb()->SetValue(M::shadows, 0, 1);
  pb()->SetValue(M::refract_color, 0, Color(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(eval(1, 0x8, 0, SCMODE_SHADOW), AColor(0.5f, 0.5f, 0.5f, 1.0f));
  // Seen from inside, the filter is fogged over the distance the ray travelled: 2 units.
  pb()->SetValue(M::fog_color, 0, Color(0.5f, 1.0f, 1.0f));
  pb()->SetValue(M::fogMultiplier, 0, 2.0f);
  context->ray.p = Vector(0.0f, 0.0f, 2.0f);
  context->KUtils::KeloContext::backFace = 1;
  const AColor fogged = eval(1, 0x8, 0, SCMODE_SHADOW);
  EXPECT_NEAR(fogged.r, 0.5f * 0.0625f, 1e-6f);
  EXPECT_NEAR(fogged.g, 0.5f, 1e-6f);
  context->KUtils::KeloContext::backFace = 0;
}

// Each kind of ray the map spawns carries its flags to the environment it sees; a glossy lobe
// draws its first direction from its own pattern, at cos = u^(1/(g+1)) from the view.
TEST_F(KeloMapEval, SpawnedRaysCarryTheirFlagsAndPatterns) {
  struct Case {
    int type;
    int glossy;
    unsigned flags;
    int pattern;  // 0: sharp
  };
  auto *probe = new materialstest::RayProbe();
  map->SetSubTexmap(2, probe);
  data.params.options_glossyEffects = 1;
  const float g = 5.0f;
  pb()->SetValue(M::reflect_glossiness, 0, g);
  pb()->SetValue(M::refract_glossiness, 0, g);
  pb()->SetValue(M::reflect_subdivs, 0, 1);
  pb()->SetValue(M::refract_subdivs, 0, 1);
  for (const Case &c : {Case{0, 0, 0x8002, 0}, Case{0, 1, 0x9002, 2303062}, Case{1, 0, 0x8044, 0},
                        Case{1, 1, 0x9044, 480305}}) {
    probe->rays.clear();
    pb()->SetValue(c.type == 0 ? M::reflect_glossy : M::refract_glossy, 0, c.glossy);
    // A reflection leaves along the mirrored view, a refraction of index 1 along the view.
    const Vector view(0.0f, 0.0f, c.type == 0 ? 1.0f : -1.0f);
    context->viewDir = view;
    const uint32_t seed = KUtils::hashCombine(
        KUtils::hashCombine(context->qmcSeed, context->qmcIndex),
        KUtils::hashCombine(static_cast<uint32_t>(c.pattern), static_cast<uint32_t>(context->qmcDimension + 1)));
    eval(c.type);
    ASSERT_EQ(probe->rays.size(), 1u) << c.flags;
    EXPECT_EQ(probe->rays[0].flags, c.flags);
    const float cosine = probe->rays[0].direction * view;
    if (c.pattern == 0)
      EXPECT_FLOAT_EQ(cosine, 1.0f);
    else
      EXPECT_NEAR(cosine, std::pow(KUtils::qmcValue(0, 0, seed), 1.0f / (g + 1.0f)), 1e-4f) << c.pattern;
  }
}

// Seen from inside, a glossy refraction adds the light coming along the view:
// colour × g × (V·L)^g, here (0.5, 0.25, 1) × 2 × 0.8² behind a black environment.
TEST_F(KeloMapEval, GlossyRefractionAddsTheLightAlongTheView) {
  class DirectLight : public LightDesc {
  public:
    BOOL Illuminate(ShadeContext &, Point3 &normal, Color &color, Point3 &dir, float &dotNL,
                    float &diffuseCoef) override {
      color = Color(0.5f, 0.25f, 1.0f);
      dir = drivertest::cameraVector(Point3(0.6f, 0.0f, -0.8f));
      dotNL = diffuseCoef = DotProd(normal, dir);
      return TRUE;
    }
  } light;
  drivertest::TestInstance instance;
  instance.light = &light;
  setHit(Vector(0.0f, 0.0f, -1.0f), Vector(0.0f, 0.0f, -1.0f), Vector(0.0f, 0.0f, -1.0f));
  context->ShadeContext::backFace = TRUE;
  context->currentInstance = &instance;
  context->nLights = 1;
  auto *probe = new materialstest::RayProbe();
  probe->colour = AColor(0.0f, 0.0f, 0.0f, 1.0f);
  map->SetSubTexmap(2, probe);
  data.params.options_glossyEffects = 1;
  pb()->SetValue(M::refract_glossy, 0, 1);
  pb()->SetValue(M::refract_glossiness, 0, 2.0f);
  pb()->SetValue(M::refract_subdivs, 0, 1);
  const AColor lit = eval(1);
  EXPECT_NEAR(lit.r, 0.64f, 1e-5f);
  EXPECT_NEAR(lit.g, 0.32f, 1e-5f);
  EXPECT_NEAR(lit.b, 1.28f, 1e-5f);
  EXPECT_EQ(lit.a, 1.0f);
  context->nLights = 0;
  EXPECT_EQ(eval(1), AColor(0.0f, 0.0f, 0.0f, 1.0f));
  context->currentInstance = nullptr;
}

}  // namespace
