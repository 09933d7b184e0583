// The main material shading a hit: the host's Shade entry, the opacity map, the set-up of its BRDF
// from parameters, maps and the ray context, the per-thread BRDF pools, the weighted entry of
// matte surfaces and its crash marker. The fixture's hit lies on the plane z = 0 facing up; every
// traced ray misses and sees 1, or the material's environment map where it has one.
#include "materials/kelomtl.h"

#include "driver/crashmarker.h"
#include "driver/hostvalues.h"
#include "driver/raycontext.h"
#include "geometry/instanceshading.h"
#include "geometry/surfaceproperties.h"
#include "host/paramblock.h"
#include "host/tests/testshadecontext.h"
#include "materials/kelomtlparams.h"
#include "materials/tests/kelomtltesting.h"
#include "materialsfixture.h"
#include "sobrane/testing/expectnear.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>

namespace materialstest {
namespace {

using namespace kelomtl;

const Vector up(0.0f, 0.0f, 1.0f);
const Vector down(0.0f, 0.0f, -1.0f);
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// A map of one colour and mono value and a fixed normal perturbation; it counts its evaluations
// and can throw instead.
class TestMap : public Texmap {
public:
  AColor colour{0.0f, 0.0f, 0.0f, 1.0f};
  float mono = 0.0f;
  Point3 perturbation;
  bool throws = false;
  int evaluations = 0;
  Point3 normalSeen;

  AColor EvalColor(ShadeContext &sc) override {
    record(sc);
    return colour;
  }
  float EvalMono(ShadeContext &sc) override {
    record(sc);
    return mono;
  }
  Point3 EvalNormalPerturb(ShadeContext &sc) override {
    record(sc);
    return perturbation;
  }

private:
  void record(ShadeContext &sc) {
    evaluations++;
    normalSeen = sc.Normal();
    if (throws) throw std::runtime_error("map failure");
  }
};

class KeloMtlShadingTest : public MaterialsFixture {
protected:
  void SetUp() override {
    MaterialsFixture::SetUp();
    data.params.options_reflectionRefraction = 1;
    restartWith();
    update();
  }
  // The fixture's hit seen along view, the host's side as the context takes it from the hit.
  void hitFrom(const Vector &view) {
    setHit(view, up, up);
    context->ShadeContext::backFace = context->KeloContext::backFace;
  }
  IParamBlock2 *block(BlockId id) { return mtl->GetParamBlockByID(id); }
  // A map in the slot at the multiplier; the material owns it.
  TestMap *putMap(int slot, float multiplier = 100.0f) {
    auto *map = new TestMap();
    map->SetName("probe");
    mtl->SetSubTexmap(slot, map);
    if (slot != environmentSlot) block(mapsBlockId)->SetValue(mapMultiplierId(slot), 0, multiplier);
    update();
    return map;
  }
  void update() {
    Interval valid = FOREVER;
    mtl->Update(0, valid);
  }
  template <class T>
  void set(BlockId id, ParamID param, T value) {
    block(id)->SetValue(param, 0, value);
    update();
  }
  // The material's BRDF inputs at the context's hit.
  BlinnBRDF &setUpBRDF(float opacity = 1.0f, int noTwoSided = 0) {
    brdf = BlinnBRDF();
    mtl->setupBRDF(*context, brdf, opacity, noTwoSided);
    return brdf;
  }
  bool logged(const std::string &text, int level) const {
    for (const drivertest::TestProgress::Line &line : progress.lines)
      if (line.text == text && line.level == level) return true;
    return false;
  }
  void restartWith(const Vector &view = down) {
    restart();
    hitFrom(view);
  }

  kelomtltest::MaterialPtr mtl = kelomtltest::newMaterial();
  BlinnBRDF brdf;
};

TEST_F(KeloMtlShadingTest, ShadesOnlyInTheRenderersContextWithARender) {
  mtl->SetGBufID(3);
  TestShadeContext other;
  other.out.c = Color(0.5f, 0.5f, 0.5f);
  mtl->Shade(other);
  EXPECT_EQ(other.out.c, Color(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(other.out.gbufId, 3);

  RenderGlobalContext *global = context->globContext;
  context->globContext = nullptr;
  context->out.c = Color(0.5f, 0.5f, 0.5f);
  mtl->Shade(*context);
  EXPECT_EQ(context->out.c, Color(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(context->contextFlags & RayContext::nativeShading, 0u);

  context->globContext = global;
  mtl->Shade(*context);
  EXPECT_NE(context->contextFlags & RayContext::nativeShading, 0u);
  // The default material: diffuse 0.5 under no light and no GI.
  EXPECT_EQ(context->out.c, Color(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(context->out.t, Color(0.0f, 0.0f, 0.0f));
  expectEqualColor(context->resultAlpha, white);
}

// An opacity map answering 0: half opaque at multiplier 50, fully transparent at 100, where the
// hit is not shaded at all; a map that throws counts as opaque.
TEST_F(KeloMtlShadingTest, OpacityMapBlendsTowardsTransparent) {
  TestMap *map = putMap(opacitySlot, 50.0f);
  EXPECT_FLOAT_EQ(mtl->opacity(*context), 0.5f);
  mtl->Shade(*context);
  EXPECT_EQ(context->out.t, Color(0.5f, 0.5f, 0.5f));

  set(mapsBlockId, mapMultiplierId(opacitySlot), 100.0f);
  EXPECT_FLOAT_EQ(mtl->opacity(*context), 0.0f);
  mtl->Shade(*context);
  EXPECT_EQ(context->out.c, Color(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(context->out.t, Color(1.0f, 1.0f, 1.0f));
  expectEqualColor(context->resultAlpha, black);
  expectEqualColor(context->resultAlphaTransparency, white);

  map->throws = true;
  EXPECT_FLOAT_EQ(mtl->opacity(*context), 1.0f);
  EXPECT_TRUE(logged("Texture \"probe\" caused an exception.\n", 10000));
}

// A kind beyond the three (scripts can set one) shades nothing, and the pools have none to give.
TEST_F(KeloMtlShadingTest, AnUnknownBRDFKindShadesNothing) {
  mtl->renderBegin(0, driver.get());
  set(brdfBlockId, brdf_type, 3);
  context->resultColor = CoreColor(0.25f, 0.25f, 0.25f);
  mtl->Shade(*context);
  expectEqualColor(context->resultColor, CoreColor(0.25f, 0.25f, 0.25f));
  EXPECT_EQ(mtl->getBSDF(*context, false), nullptr);
  mtl->renderEnd(driver.get());
}

// a × map + (1 - a × alpha) × colour with the map's colour and alpha clamped; not finite is black;
// a map that throws is logged and counts as black of alpha 1.
TEST_F(KeloMtlShadingTest, ColourParametersBlendWithTheirMaps) {
  struct Case {
    AColor map;
    float multiplier;
    bool throws;
    CoreColor expected;
  };
  const Case cases[] = {
      {AColor(0.5f, 0.5f, 0.5f, 0.5f), 100.0f, false, CoreColor(1.0f, 0.5f, 0.5f)},
      {AColor(0.5f, 0.5f, 0.5f, 0.5f), 50.0f, false, CoreColor(1.0f, 0.25f, 0.25f)},
      {AColor(-1.0f, 0.5f, 0.5f, 2.0f), 100.0f, false, CoreColor(0.0f, 0.5f, 0.5f)},
      {AColor(nan, 0.5f, 0.5f, 1.0f), 100.0f, false, black},
      {AColor(0.5f, 0.5f, 0.5f, 0.5f), 100.0f, true, black},
      {AColor(0.5f, 0.5f, 0.5f, 0.5f), 50.0f, true, CoreColor(0.5f, 0.0f, 0.0f)},
  };
  TestMap *map = putMap(diffuseSlot);
  context->textureEvaluation = 7;
  for (const Case &c : cases) {
    map->colour = c.map;
    map->throws = c.throws;
    set(mapsBlockId, mapMultiplierId(diffuseSlot), c.multiplier);
    expectNearColor(mtl->evalColorParam(*context, Color(1.0f, 0.0f, 0.0f), diffuseSlot, false), c.expected);
    EXPECT_EQ(context->textureEvaluation, 7);
  }
  EXPECT_TRUE(logged("Texture \"probe\" caused an exception.\n", 10000));
  expectEqualColor(mtl->evalColorParam(*context, Color(1.0f, 0.0f, 0.0f), diffuseSlot, true), CoreColor(1.0f, 0.0f, 0.0f));
}

TEST_F(KeloMtlShadingTest, GlossinessAndIndexBlendWithTheirMaps) {
  set(basicBlockId, reflection_glossiness, 0.6f);
  set(basicBlockId, refraction_glossiness, 0.8f);
  set(basicBlockId, refraction_ior, 1.6f);
  set(basicBlockId, reflection_lockGlossiness, 1);
  set(basicBlockId, reflection_lockIOR, 1);
  putMap(reflectGlossinessSlot, 50.0f)->mono = 0.2f;
  putMap(refractGlossinessSlot, 100.0f)->mono = 3.0f;
  putMap(iorSlot, 50.0f)->mono = 2.0f;
  data.params.options_glossyEffects = 1;
  restartWith();
  setUpBRDF();
  EXPECT_FLOAT_EQ(brdf.reflectionGlossiness, 0.4f);
  EXPECT_FLOAT_EQ(brdf.hilightGlossiness, 0.4f);
  EXPECT_FLOAT_EQ(brdf.refractionGlossiness, 1.0f);
  EXPECT_FLOAT_EQ(brdf.refractionIOR, 1.8f);
  EXPECT_FLOAT_EQ(brdf.fresnelIOR, 1.8f);
  EXPECT_FLOAT_EQ(context->GetIOR(), 1.8f);

  set(basicBlockId, reflection_lockGlossiness, 0);
  set(basicBlockId, hilight_glossiness, 0.3f);
  set(basicBlockId, reflection_lockIOR, 0);
  set(basicBlockId, reflection_ior, 2.5f);
  putMap(fresnelIorSlot, 50.0f)->mono = 1.5f;
  setUpBRDF();
  EXPECT_FLOAT_EQ(brdf.hilightGlossiness, 0.3f);
  EXPECT_FLOAT_EQ(brdf.fresnelIOR, 2.0f);

  data.params.options_glossyEffects = 0;
  restartWith();
  setUpBRDF();
  EXPECT_FLOAT_EQ(brdf.reflectionGlossiness, 1.0f);
  EXPECT_FLOAT_EQ(brdf.refractionGlossiness, 1.0f);
}

TEST_F(KeloMtlShadingTest, RenderSettingsLimitDepthAndTracing) {
  data.params.options_reflectionRefraction = 1;
  data.params.options_limitDepth = 1;
  data.params.options_maxDepth = 3;
  restartWith();
  setUpBRDF();
  EXPECT_EQ(brdf.reflectionMaxDepth, 3);
  EXPECT_EQ(brdf.refractionMaxDepth, 3);
  EXPECT_EQ(brdf.traceReflections, 1);

  data.params.options_limitDepth = 0;
  restartWith();
  setUpBRDF();
  EXPECT_EQ(brdf.reflectionMaxDepth, 5);

  data.params.options_reflectionRefraction = 0;
  restartWith();
  setUpBRDF();
  EXPECT_EQ(brdf.traceReflections, 0);
  EXPECT_EQ(brdf.traceRefractions, 0);
  EXPECT_EQ(brdf.traceReflectionsOption, 1);
  EXPECT_EQ(brdf.traceRefractionsOption, 1);
}

// The perturbation is scaled by the multiplier, added to the normal (subtracted on the back side)
// while the maps evaluate and left out on GI rays and on shadow rays of opaque materials; the
// context's normal is its own again afterwards.
TEST_F(KeloMtlShadingTest, BumpPerturbsTheNormalWhileTheMapsEvaluate) {
  TestMap *bump = putMap(bumpSlot, 50.0f);
  bump->perturbation = Point3(1.5f, 0.0f, 0.0f);
  TestMap *diffuseMap = putMap(diffuseSlot);
  TestMap *reflectMap = putMap(reflectSlot);
  const Vector bumped = KUtils::normalize(Vector(0.75f, 0.0f, 1.0f));

  setUpBRDF();
  expectNearVector(brdf.normal, bumped);
  expectNearVector(toVector(context->VectorTo(diffuseMap->normalSeen, REF_WORLD)), bumped);
  expectNearVector(context->hit.normal, up);

  hitFrom(viewAtAngle(160.0f));
  setUpBRDF();
  expectNearVector(brdf.normal, KUtils::normalize(Vector(-0.75f, 0.0f, 1.0f)));

  hitFrom(down);
  context->giDepth = 1;
  setUpBRDF();
  expectNearVector(brdf.normal, up);
  context->giDepth = 0;

  // A shadow ray of an opaque material without refraction evaluates neither the bump nor the
  // reflection maps; at partial opacity it takes both.
  context->mode = SCMODE_SHADOW;
  const int bumpBefore = bump->evaluations, reflectBefore = reflectMap->evaluations;
  setUpBRDF(1.0f);
  EXPECT_EQ(bump->evaluations, bumpBefore);
  EXPECT_EQ(reflectMap->evaluations, reflectBefore);
  setUpBRDF(0.5f);
  EXPECT_EQ(bump->evaluations, bumpBefore + 1);
  EXPECT_EQ(reflectMap->evaluations, reflectBefore + 1);
  context->mode = SCMODE_NORMAL;
}

// Unusable bumps keep the unbumped normal: a non-finite perturbation or bumped normal (logged), and
// a perturbation that cancels the normal.
TEST_F(KeloMtlShadingTest, UnusableBumpsKeepTheNormal) {
  TestMap *bump = putMap(bumpSlot);
  struct Case {
    Point3 perturbation;
    const char *warning;
  };
  const Case cases[] = {
      {Point3(nan, 0.0f, 0.0f), "Texture \"probe\" returned an invalid bump normal (XYZ nan, 0, 0).\n"},
      {Point3(3e38f, 3e38f, 0.0f), "Invalid bump normal\n"},
      {Point3(0.0f, 0.0f, -1.0f), nullptr},
  };
  for (const Case &c : cases) {
    progress.lines.clear();
    bump->perturbation = c.perturbation;
    setUpBRDF();
    expectNearVector(brdf.normal, up);
    if (c.warning)
      EXPECT_TRUE(logged(c.warning, 10000)) << c.warning;
    else
      EXPECT_TRUE(progress.lines.empty());
  }
}

// The record keeps the surface's outward normals and marks a back-side hit; a refractive material
// turns the context's normal towards the viewer for its maps, and back afterwards.
TEST_F(KeloMtlShadingTest, RefractiveMaterialsTurnTheNormalOnTheBackSide) {
  TestMap *diffuseMap = putMap(diffuseSlot);
  for (bool refractive : {false, true}) {
    set(basicBlockId, refraction, refractive ? Color(1.0f, 1.0f, 1.0f) : Color(0.0f, 0.0f, 0.0f));
    hitFrom(viewAtAngle(170.0f));
    setUpBRDF();
    expectNearVector(brdf.normal, up);
    EXPECT_EQ(brdf.facing, 1);
    expectNearVector(brdf.normalUnflipped, refractive ? down : up);
    EXPECT_EQ(brdf.facingUnflipped, refractive ? 0 : 1);
    expectNearVector(toVector(context->VectorTo(diffuseMap->normalSeen, REF_WORLD)), refractive ? down : up);
    EXPECT_EQ(brdf.twoSided, refractive ? 0 : 1);
    expectNearVector(context->hit.normal, up);
    expectNearVector(context->hit.geomNormal, up);
    EXPECT_EQ(context->flippedNormal, 0);
  }
  setUpBRDF(1.0f, 1);
  EXPECT_EQ(brdf.twoSided, 0);
}

// Photon rays, GI rays and the object's GI multipliers switch tracing and GI.
TEST_F(KeloMtlShadingTest, RaysAndObjectsSwitchTracingAndGI) {
  struct Case {
    const char *name;
    unsigned flags;
    int giDepth;
    float receive, generate, caustics;
    int reflectCaustics, refractCaustics;
    int traceReflections, traceRefractions, specularOn, computeGI;
  };
  const Case cases[] = {
      {"camera ray", 0, 0, 1.0f, 1.0f, 1.0f, 0, 0, 1, 1, 1, 1},
      {"receives no GI", 0, 0, 0.0f, 1.0f, 1.0f, 0, 0, 1, 1, 1, 0},
      {"generates no GI, seen by a GI ray", 0, 1, 1.0f, 0.0f, 1.0f, 0, 0, 1, 1, 1, 0},
      {"photon of an object without caustics", 0x20, 0, 0.0f, 1.0f, 0.0f, 0, 0, 0, 0, 1, 0},
      {"photon of an object with caustics", 0x20, 0, 1.0f, 1.0f, 1.0f, 0, 0, 1, 1, 1, 1},
      {"GI ray without caustics", 0x10, 1, 1.0f, 1.0f, 1.0f, 0, 0, 0, 0, 0, 1},
      {"GI ray with caustics", 0x10, 1, 1.0f, 1.0f, 1.0f, 1, 1, 1, 1, 1, 1},
  };
  KUtils::SurfaceProperties object;
  for (const Case &c : cases) {
    data.params.gi_on = 1;
    data.params.options_reflectionRefraction = 1;
    data.params.gi_reflectCaustics = c.reflectCaustics;
    data.params.gi_refractCaustics = c.refractCaustics;
    restartWith();
    object.receiveGIMult = c.receive;
    object.generateGIMult = c.generate;
    object.generateCaustics = c.caustics;
    context->hit.surfaceProperties = &object;
    context->rayFlags = c.flags;
    context->giDepth = c.giDepth;
    setUpBRDF();
    EXPECT_EQ(brdf.traceReflections, c.traceReflections) << c.name;
    EXPECT_EQ(brdf.traceRefractions, c.traceRefractions) << c.name;
    EXPECT_EQ(brdf.specularOn, c.specularOn) << c.name;
    EXPECT_EQ(brdf.computeGI, c.computeGI) << c.name;
    context->hit.surfaceProperties = nullptr;
  }
}

// One free list per render thread: a released BRDF is the next one its thread gets, another
// thread gets its own; outside a render there is none.
TEST_F(KeloMtlShadingTest, PoolsKeepOneFreeListPerRenderThread) {
  EXPECT_EQ(mtl->getBSDF(*context, false), nullptr);
  data.numThreads = 2;
  restartWith();
  mtl->renderBegin(0, driver.get());
  KUtils::BSDFSampler *first = mtl->getBSDF(*context, false);
  KUtils::BSDFSampler *second = mtl->getBSDF(*context, false);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_NE(dynamic_cast<BlinnBRDF *>(static_cast<MtlBRDF *>(first)), nullptr);
  mtl->releaseBSDF(*context, second);
  mtl->releaseBSDF(*context, first);
  mtl->releaseBSDF(*context, nullptr);
  EXPECT_EQ(mtl->getBSDF(*context, false), first);
  EXPECT_EQ(mtl->getBSDF(*context, false), second);
  context->threadIndex = 1;
  KUtils::BSDFSampler *other = mtl->getBSDF(*context, false);
  EXPECT_NE(other, first);
  EXPECT_NE(other, second);
  mtl->releaseBSDF(*context, other);
  context->threadIndex = 0;
  mtl->releaseBSDF(*context, first);
  mtl->releaseBSDF(*context, second);

  // The no-two-sided flag reaches the BRDF.
  auto *brdf = static_cast<MtlBRDF *>(mtl->getBSDF(*context, true));
  EXPECT_EQ(brdf->twoSided, 0);
  mtl->releaseBSDF(*context, brdf);

  set(brdfBlockId, brdf_type, 2);
  KUtils::BSDFSampler *ward = mtl->getBSDF(*context, false);
  EXPECT_NE(dynamic_cast<WardBRDF *>(static_cast<MtlBRDF *>(ward)), nullptr);
  mtl->releaseBSDF(*context, ward);

  putMap(opacitySlot)->mono = 0.0f;
  EXPECT_EQ(mtl->getBSDF(*context, false), nullptr);

  mtl->renderEnd(driver.get());
  EXPECT_EQ(mtl->getBSDF(*context, false), nullptr);
}

// The list grows by a step of 100 past the count: to 100 items, then 200.
TEST_F(KeloMtlShadingTest, RenderChannelListGrowsInStepsOfAHundred) {
  const KUtils::Table<int, 100> &list = mtl->renderChannelList();
  mtl->addRenderChannel(5);
  EXPECT_EQ(list.capacity, 100);
  for (int i = 1; i < 100; i++) mtl->addRenderChannel(i);
  EXPECT_EQ(list.capacity, 100);
  mtl->addRenderChannel(7);
  EXPECT_EQ(list.count, 101);
  EXPECT_EQ(list.capacity, 200);
  EXPECT_EQ(list[0], 5);
  EXPECT_EQ(list[100], 7);
  setUpBRDF();
  EXPECT_EQ(brdf.renderChannels, list.elements);
  EXPECT_EQ(brdf.renderChannelCount, 101);
  mtl->renderEnd(driver.get());
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.elements, nullptr);
}

// Weights (0, 0) trace nothing; a reflection weight gives the reflection times its filter; the
// result is left opaque either way.
TEST_F(KeloMtlShadingTest, WeightedShadingTracesOnlyWhatItsWeightsAsk) {
  set(basicBlockId, reflection, Color(0.5f, 0.5f, 0.5f));
  set(basicBlockId, refraction, Color(0.25f, 0.25f, 0.25f));
  TestMap *environment = putMap(environmentSlot);
  environment->colour = AColor(1.0f, 1.0f, 1.0f, 1.0f);
  const float none[2] = {0.0f, 0.0f};
  CoreColor parts[3] = {white, white, white};
  mtl->shadeWeighted(*context, none, parts);
  for (const CoreColor &part : parts) expectEqualColor(part, black);
  EXPECT_EQ(environment->evaluations, 0);
  expectEqualColor(context->resultAlpha, white);
  expectEqualColor(context->resultColor, black);
  expectEqualColor(context->resultTransparency, black);
  expectEqualColor(context->resultAlphaTransparency, black);

  const float reflectionOnly[2] = {1.0f, 0.0f};
  mtl->shadeWeighted(*context, reflectionOnly, parts);
  expectNearColor(parts[0], CoreColor(0.5f, 0.5f, 0.5f));
  expectEqualColor(parts[1], black);
  EXPECT_EQ(environment->evaluations, 1);

  // Refraction takes the reflection's share: 0.25 · (1 - 0.5), weighed by 2.
  const float refractionOnly[2] = {0.0f, 2.0f};
  mtl->shadeWeighted(*context, refractionOnly, parts);
  expectEqualColor(parts[0], black);
  expectNearColor(parts[1], CoreColor(0.25f, 0.25f, 0.25f));
}

// A matte surface of this material adds its weighted reflection and refraction to what it shows,
// leaving the rest of the result as it was. The result is transparent, so the background behind
// the matte adds nothing.
TEST_F(KeloMtlShadingTest, MatteSurfacesShowTheWeightedReflection) {
  set(basicBlockId, reflection, Color(0.5f, 0.5f, 0.5f));
  drivertest::TestInstance instance;
  KUtils::SurfaceProperties object;
  object.matteSurface = 1;
  object.matteReflectionMultiplier = 0.5f;
  object.material = mtl.get();
  context->currentInstance = &instance;
  context->hit.surfaceProperties = &object;
  context->surfaceProperties = &object;
  context->resultColor = CoreColor(0.125f, 0.125f, 0.125f);
  context->resultTransparency = white;
  context->resultAlpha = black;
  context->resultAlphaTransparency = white;
  evalMatteSurface(*context);
  expectNearColor(context->resultColor, CoreColor(0.375f, 0.375f, 0.375f));
  expectEqualColor(context->resultTransparency, white);
  expectEqualColor(context->resultAlpha, black);
  expectEqualColor(context->resultAlphaTransparency, white);

  object.matteReflectionMultiplier = 0.0f;
  context->resultColor = CoreColor(0.125f, 0.125f, 0.125f);
  evalMatteSurface(*context);
  expectNearColor(context->resultColor, CoreColor(0.125f, 0.125f, 0.125f));
  context->hit.surfaceProperties = nullptr;
  context->currentInstance = nullptr;
}

// Shading marks the crash site in the shading thread's own marker; another render thread's
// marker stays its own.
TEST_F(KeloMtlShadingTest, ShadingMarksItsOwnThreadsCrashSite) {
  ThreadCrashMarker other;
  std::thread worker([&] {
    markCrashSite(&progress, "elsewhere", 7, "another section");
    mtl->Shade(*context);
    other = threadCrashMarker;
  });
  worker.join();
  EXPECT_EQ(other.line, 1763);
  mtl->Shade(*context);
  EXPECT_EQ(threadCrashMarker.line, 1763);
  EXPECT_STREQ(threadCrashMarker.file, ".\\src\\material");
  EXPECT_STREQ(threadCrashMarker.label, "KeloMtl::shade() {2}");
}

}  // namespace
}  // namespace materialstest
