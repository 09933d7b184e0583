// The reflect/refract map: its cached settings and where its evaluation stops before tracing
// or traces, in the test driver whose background is a uniform white.
#include "materials/kelomap.h"

#include "host/isave.h"
#include "host/keytrack.h"
#include "host/paramblock.h"
#include "host/tests/testshadecontext.h"
#include "materials/tests/kelomtltesting.h"
#include "materialsfixture.h"

#include <gtest/gtest.h>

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

}  // namespace
