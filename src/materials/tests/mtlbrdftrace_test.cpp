// The main material's BRDFs tracing reflection and refraction, the callbacks of the interpolation
// maps, and the shading result. The scene of the fixture is empty: every traced ray misses and is
// shaded by the BRDF's environment map, a probe that records the ray it was asked for.
#include "driver/raycontext.h"
#include "driver/renderlight.h"
#include "materials/brdfsamplecallbacks.h"
#include "materials/glossylobesampler.h"
#include "materials/mtlbrdf.h"
#include "materialsfixture.h"
#include "sobrane/kelosequencedata.h"
#include "sobrane/qmcsampler.h"
#include "sobrane/shadefragment.h"
#include "sobrane/testing/expectnear.h"
#include "sobrane/testing/stubchannel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace materialstest {
namespace {

// The record's 84 bytes as the map's file stores them.
using RecordBytes = std::array<unsigned char, sizeof(KUtils::IrradianceSample)>;

RecordBytes bytesOf(const KUtils::IrradianceSample& record) {
  RecordBytes bytes;
  std::memcpy(bytes.data(), &record, bytes.size());
  return bytes;
}

// A record with every byte 0xff, so that what a callback leaves alone shows.
KUtils::IrradianceSample filledRecord() {
  RecordBytes bytes;
  bytes.fill(0xff);
  KUtils::IrradianceSample record;
  std::memcpy(&record, bytes.data(), bytes.size());
  return record;
}

const Vector up(0.0f, 0.0f, 1.0f);

// Answers a fixed colour and records how it was asked; with fill, it has the callback compute a
// sample into a record first.
class TestInterpolationMap : public KUtils::IrradianceMap {
public:
  int lookups = 0;
  float glossiness = 0.0f;
  CoreColor filter{0.0f, 0.0f, 0.0f};
  bool fill = false;
  KUtils::IrradianceSample record;
  CoreColor computed{0.0f, 0.0f, 0.0f};

  void setParameters(int, const KUtils::IrradianceMapParams&, int) override {}
  int build(int) override { return 1; }
  CoreColor lookup(KUtils::KeloContext& context, KUtils::IrradianceSampleCallback* callback, float g,
                   const CoreColor& f, int) override {
    lookups++;
    glossiness = g;
    filter = f;
    if (fill) callback->computeSample(&computed, context, nullptr, &record);
    return CoreColor(0.25f, 0.5f, 0.75f);
  }
};

class BRDFTraceTest : public MaterialsFixture {
protected:
  // A one-sided BRDF of a surface facing up, seen along view, its rays shaded by the probe; set
  // up for side 0 once its inputs are written.
  template <class Variant>
  Variant& prepare(Variant& brdf, const Vector& view) {
    setHit(view, up, up);
    brdf.normal = brdf.geomNormal = up;
    brdf.facing = 0;
    brdf.environmentMap = &probe;
    brdf.environmentPriority = 0;
    return brdf;
  }
  void setUp(MtlBRDF& brdf) {
    brdf.setupContext(*context);
    brdf.getBRDF(0);
  }

  RayProbe probe;
};

TEST_F(BRDFTraceTest, ReflectionAtTheDepthLimitAnswersTheExitColourBeforeTheCutOff) {
  BlinnBRDF brdf;
  prepare(brdf, viewAtAngle(30.0f)).reflectionColor = white;
  brdf.reflectionExitColor = CoreColor(0.2f, 0.3f, 0.4f);
  setUp(brdf);
  context->weight = black;
  context->rayDepth = brdf.reflectionMaxDepth;
  expectEqualColor(brdf.traceReflection(), CoreColor(0.2f, 0.3f, 0.4f));
  context->rayDepth = brdf.reflectionMaxDepth - 1;
  expectEqualColor(brdf.traceReflection(), black);
  context->weight = white;
  expectEqualColor(brdf.traceReflection(), white);
  brdf.reflectionOn = 0;
  expectEqualColor(brdf.traceReflection(), black);
  EXPECT_EQ(probe.rays.size(), 1u);
}

TEST_F(BRDFTraceTest, RefractionAtTheDepthLimitTakesTheCutOffFirstThenTheExitColourOrGoesOnUnbent) {
  const Vector view = viewAtAngle(40.0f);
  BlinnBRDF brdf;
  prepare(brdf, view).refractionColor = CoreColor(0.5f, 0.5f, 0.5f);
  brdf.refractionIOR = 1.5f;
  brdf.refractionExitColor = CoreColor(0.2f, 0.3f, 0.4f);
  brdf.useRefractionExitColor = 1;
  brdf.translucencyType = 2;
  setUp(brdf);
  context->rayDepth = brdf.refractionMaxDepth;

  context->weight = CoreColor(0.01f, 0.01f, 0.01f);
  CoreColor t = white;
  expectEqualColor(brdf.traceRefraction(t), black);
  expectEqualColor(t, black);

  context->weight = white;
  t = white;
  expectEqualColor(brdf.traceRefraction(t), CoreColor(0.2f, 0.3f, 0.4f));
  expectEqualColor(t, white);
  EXPECT_TRUE(probe.rays.empty());

  brdf.useRefractionExitColor = 0;
  t = white;
  expectEqualColor(brdf.traceRefraction(t), white);
  // The missing ray has no alpha: all of the filter passes.
  expectEqualColor(t, brdf.refractionFilter);
  ASSERT_EQ(probe.rays.size(), 1u);
  expectNearVector(probe.rays[0].direction, view);
  EXPECT_EQ(probe.rays[0].flags, 0x8004u);
  EXPECT_FLOAT_EQ(probe.rays[0].ior, 1.0f);
}

TEST_F(BRDFTraceTest, RefractionIsRefusedFromTheHundredAndFiftiethSpawnOn) {
  BlinnBRDF brdf;
  prepare(brdf, viewAtAngle(20.0f)).refractionColor = white;
  setUp(brdf);
  RayContext& deep = spawn();
  deep.spawnDepth = 150;
  brdf.setupContext(deep);
  CoreColor t = white;
  expectEqualColor(brdf.traceRefraction(t), black);
  expectEqualColor(t, black);
  deep.spawnDepth = 149;
  deep.rayDepth = 0;
  t = white;
  expectEqualColor(brdf.traceRefraction(t), white);
  expectEqualColor(t, white);
  // Reflection knows no spawn limit.
  deep.spawnDepth = 150;
  brdf.reflectionOn = 1;
  brdf.reflectionFilter = white;
  expectEqualColor(brdf.traceReflection(), white);
}

TEST_F(BRDFTraceTest, GlossyRefractionLetsNoTransparencyThrough) {
  BlinnBRDF brdf;
  prepare(brdf, viewAtAngle(20.0f)).refractionColor = white;
  brdf.refractionGlossiness = 0.8f;
  brdf.refractionSubdivs = 2;
  setUp(brdf);
  CoreColor t = white;
  const CoreColor c = brdf.traceRefraction(t);
  expectEqualColor(t, black);
  EXPECT_GT(c.r, 0.0f);
  EXPECT_FALSE(probe.rays.empty());
}

// A tight refraction lobe (glossiness 0.99) follows the refracted direction, or with hard
// translucency the negated normal.
TEST_F(BRDFTraceTest, HardTranslucencyTurnsTheRefractionLobeToTheNegatedNormal) {
  for (int type : {0, 1}) {
    probe.rays.clear();
    BlinnBRDF brdf;
    prepare(brdf, viewAtAngle(50.0f)).refractionColor = white;
    brdf.refractionIOR = 1.5f;
    brdf.refractionGlossiness = 0.99f;
    brdf.refractionSubdivs = 3;
    brdf.translucencyType = type;
    setUp(brdf);
    CoreColor t = white;
    brdf.traceRefraction(t);
    ASSERT_FALSE(probe.rays.empty());
    Vector mean(0.0f, 0.0f, 0.0f);
    for (const RayProbe::Ray& ray : probe.rays) mean += ray.direction;
    const Vector axis = type == 1 ? -up : brdf.refractionDir;
    EXPECT_GT(KUtils::normalize(mean) * axis, 0.995f) << type;
  }
}

// The ray-type flags of every spawned ray, with the GI bit by the glossy-as-GI option and the
// parent's diffuse depth, and the translucency bit on refraction.
TEST_F(BRDFTraceTest, SpawnedRaysCarryTheFlagsOfTheirKind) {
  struct Case {
    const char* name;
    std::function<void(MtlBRDF&, RayContext&)> configure;
    bool refract;
    unsigned flags;
  };
  const auto glossyReflection = [](MtlBRDF& b, RayContext&) { b.reflectionGlossiness = 0.9f; };
  const auto glossyRefraction = [](MtlBRDF& b, RayContext&) { b.refractionGlossiness = 0.9f; };
  const Case cases[] = {
      {"mirror", [](MtlBRDF&, RayContext&) {}, false, 0x8002},
      {"glossy, caustics", [&](MtlBRDF& b, RayContext& c) { glossyReflection(b, c); b.reflectiveCaustics = 1; }, false,
       0x9002},
      {"glossy", glossyReflection, false, 0x9202},
      {"glossy as GI always",
       [&](MtlBRDF& b, RayContext& c) { glossyReflection(b, c); b.glossyAsGI = 2; }, false, 0x9212},
      {"glossy as GI on a camera path",
       [&](MtlBRDF& b, RayContext& c) { glossyReflection(b, c); b.glossyAsGI = 1; }, false, 0x9202},
      {"glossy as GI below a diffuse bounce",
       [&](MtlBRDF& b, RayContext& c) { glossyReflection(b, c); b.glossyAsGI = 1; c.giDepth = 1; }, false, 0x9212},
      {"refraction", [](MtlBRDF&, RayContext&) {}, true, 0x8004},
      {"translucent refraction", [](MtlBRDF& b, RayContext&) { b.translucencyType = 2; }, true, 0x8044},
      {"glossy refraction, caustics",
       [&](MtlBRDF& b, RayContext& c) { glossyRefraction(b, c); b.refractiveCaustics = 1; }, true, 0x9004},
      {"glossy refraction", glossyRefraction, true, 0x9204},
      {"glossy translucent refraction as GI",
       [&](MtlBRDF& b, RayContext& c) { glossyRefraction(b, c); b.translucencyType = 2; b.glossyAsGI = 2; }, true,
       0x9254},
  };
  for (const Case& c : cases) {
    probe.rays.clear();
    PhongBRDF brdf;
    prepare(brdf, viewAtAngle(10.0f));
    brdf.reflectionColor = c.refract ? black : white;
    brdf.refractionColor = c.refract ? white : black;
    brdf.refractionIOR = 1.5f;
    brdf.glossyAsGI = 0;
    context->giDepth = 0;
    c.configure(brdf, *context);
    setUp(brdf);
    CoreColor t = white;
    if (c.refract)
      brdf.traceRefraction(t);
    else
      brdf.traceReflection();
    ASSERT_FALSE(probe.rays.empty()) << c.name;
    EXPECT_EQ(probe.rays[0].flags, c.flags) << c.name;
  }
}

// A mirror ray leaves along the reflection direction with the density of a single direction and
// the parent's derivatives mirrored; a refracted ray carries the material's index, and with
// affectShadows the parent's density.
TEST_F(BRDFTraceTest, SharpRaysCarryTheirDirectionDensityIndexAndDerivatives) {
  BlinnBRDF mirror;
  prepare(mirror, viewAtAngle(30.0f)).reflectionColor = white;
  setUp(mirror);
  context->derivatives.dDdx = Vector(1.0f, 0.0f, 0.0f);
  context->sampleDensity = 7.0f;
  expectEqualColor(mirror.traceReflection(), white);
  ASSERT_EQ(probe.rays.size(), 1u);
  const RayProbe::Ray& reflected = probe.rays[0];
  expectNearVector(reflected.direction, mirror.reflectionDir);
  EXPECT_FLOAT_EQ(reflected.density, 1e18f);
  EXPECT_EQ(reflected.spawnMark, 0);
  // The half vector is the normal: x about z stays x.
  expectNearVector(reflected.dDdx, Vector(1.0f, 0.0f, 0.0f));

  for (int affectShadows : {0, 1}) {
    probe.rays.clear();
    BlinnBRDF glass;
    prepare(glass, viewAtAngle(30.0f)).refractionColor = white;
    glass.refractionIOR = 1.5f;
    glass.affectShadows = affectShadows;
    setUp(glass);
    context->sampleDensity = 7.0f;
    CoreColor t = white;
    glass.traceRefraction(t);
    ASSERT_EQ(probe.rays.size(), 1u);
    expectNearVector(probe.rays[0].direction, glass.refractionDir);
    EXPECT_FLOAT_EQ(probe.rays[0].ior, 1.5f);
    EXPECT_EQ(probe.rays[0].spawnMark, 0);
    EXPECT_FLOAT_EQ(probe.rays[0].density, affectShadows ? 7.0f : 1e18f);
  }
}

// Glossy lobes take subdivs² samples, or leave the count to the core (8 samples here) on photon
// rays and in pass 3, unless an interpolation map has them fill a record.
TEST_F(BRDFTraceTest, GlossyLobesTakeSubdivsSquaredSamplesOrTheCoresCount) {
  struct Case {
    unsigned flags;
    int passKind;
    bool record;
    size_t samples;
  };
  const Case cases[] = {{0, 0, false, 9}, {0x20, 0, false, KUtils::QMCSampler::defaultCount},
                        {0, 3, false, KUtils::QMCSampler::defaultCount}, {0, 3, true, 9}};
  for (const Case& c : cases) {
    for (bool refract : {false, true}) {
      probe.rays.clear();
      BlinnBRDF brdf;
      prepare(brdf, Vector(0.0f, 0.0f, -1.0f));
      (refract ? brdf.refractionColor : brdf.reflectionColor) = white;
      brdf.reflectionGlossiness = brdf.refractionGlossiness = 0.95f;
      brdf.reflectionSubdivs = brdf.refractionSubdivs = 3;
      setUp(brdf);
      context->rayFlags = c.flags;
      context->passKind = c.passKind;
      KUtils::IrradianceSample record;
      CoreColor out;
      if (refract) {
        RefractionSampleCallback callback(brdf, brdf.refractionDir, brdf.refractionExponent);
        callback.computeSample(&out, *context, nullptr, c.record ? &record : nullptr);
      } else {
        BlinnLobeSampler sampler;
        brdf.initLobeSampler(sampler);
        ReflectionSampleCallback callback(brdf, sampler);
        callback.computeSample(&out, *context, nullptr, c.record ? &record : nullptr);
      }
      EXPECT_EQ(probe.rays.size(), c.samples) << c.flags << " " << c.passKind << " " << refract;
    }
  }
}

// The first sample of a cosine-power lobe lies at cosθ = u^(1/(n+1)) from its axis, u being the
// first coordinate of the lobe's point set: the set of the reflection or the refraction pattern.
TEST_F(BRDFTraceTest, LobesDrawFromTheirOwnPattern) {
  struct Case {
    bool refract;
    int pattern;
  };
  for (const Case& c : {Case{false, 159729069}, Case{true, 9999683}}) {
    probe.rays.clear();
    PhongBRDF brdf;
    prepare(brdf, viewAtAngle(25.0f));
    (c.refract ? brdf.refractionColor : brdf.reflectionColor) = white;
    brdf.refractionIOR = 1.5f;
    brdf.reflectionGlossiness = brdf.refractionGlossiness = 0.5f;
    brdf.reflectionSubdivs = brdf.refractionSubdivs = 1;
    setUp(brdf);
    const uint32_t seed = KUtils::hashCombine(
        KUtils::hashCombine(context->qmcSeed, context->qmcIndex),
        KUtils::hashCombine(static_cast<uint32_t>(c.pattern), static_cast<uint32_t>(context->qmcDimension + 1)));
    const float u = KUtils::qmcValue(0, 0, seed);
    CoreColor t = white;
    if (c.refract)
      brdf.traceRefraction(t);
    else
      brdf.traceReflection();
    ASSERT_EQ(probe.rays.size(), 1u);
    const float n = c.refract ? brdf.refractionExponent : brdf.reflectionExponent;
    const Vector axis = c.refract ? brdf.refractionDir : brdf.reflectionDir;
    EXPECT_NEAR(probe.rays[0].direction * axis, std::pow(u, 1.0f / (n + 1.0f)), 1e-4f) << c.pattern;
  }
}

// Where a map may answer, it does, with the lobe's glossiness and filter; GI and photon rays
// always trace. The callbacks store what they traced in the map's record.
TEST_F(BRDFTraceTest, InterpolationMapsAnswerGlossyLobesExceptOnCoreRays) {
  for (bool refract : {false, true}) {
    for (unsigned flags : {0u, 0x10u}) {
      probe.rays.clear();
      TestInterpolationMap map;
      map.fill = true;
      map.record = filledRecord();
      WardBRDF brdf;
      prepare(brdf, Vector(0.0f, 0.0f, -1.0f));
      (refract ? brdf.refractionColor : brdf.reflectionColor) = CoreColor(0.5f, 0.5f, 0.5f);
      brdf.reflectionGlossiness = brdf.refractionGlossiness = 0.9f;
      brdf.reflectionSubdivs = brdf.refractionSubdivs = 2;
      (refract ? brdf.refractUseInterpolation : brdf.reflectUseInterpolation) = 1;
      (refract ? brdf.refractInterpolationMap : brdf.reflectInterpolationMap) = &map;
      context->rayFlags = flags;
      setUp(brdf);
      CoreColor t = white;
      const CoreColor c = refract ? brdf.traceRefraction(t) : brdf.traceReflection();
      if (flags) {
        EXPECT_EQ(map.lookups, 0);
        continue;
      }
      EXPECT_EQ(map.lookups, 1);
      expectEqualColor(c, CoreColor(0.25f, 0.5f, 0.75f));
      EXPECT_FLOAT_EQ(map.glossiness, 0.9f);
      expectEqualColor(map.filter, refract ? brdf.refractionFilter : brdf.reflectionFilter);
      EXPECT_EQ(probe.rays.size(), 4u);
      EXPECT_EQ(map.record.color, packColor(map.computed));
    }
  }
}

// Colour word at byte 28: from the lowest byte, r·s, g·s, b·s and E + 128 with s = 128·f/m; the
// distance term 1e18 at byte 76 and bytes 48-59 cleared.
TEST(LobeSampleRecord, PacksTheColourAndClearsTheRest) {
  KUtils::IrradianceSample record = filledRecord();
  storeLobeSample(record, CoreColor(1.0f, 0.5f, 0.25f));
  const RecordBytes bytes = bytesOf(record);
  EXPECT_EQ(bytes[28], 64);
  EXPECT_EQ(bytes[29], 32);
  EXPECT_EQ(bytes[30], 16);
  EXPECT_EQ(bytes[31], 129);
  float distance;
  std::memcpy(&distance, bytes.data() + 76, sizeof distance);
  EXPECT_EQ(distance, 1e18f);
  for (int i = 48; i < 60; i++) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(bytes[47], 0xff);
  EXPECT_EQ(bytes[60], 0xff);
  storeLobeSample(record, CoreColor(9e-33f, 0.0f, 0.0f));
  EXPECT_EQ(record.color, 0u);
}

// shade: total = diffuse filter × the GI + R + T; the parts and filters go to the fragment by
// channel identifier and the total to the material's channel indices.
TEST_F(BRDFTraceTest, ShadeWritesTheTotalAndTheRenderChannels) {
  const int ids[] = {102, 103, 118, 119, 120, 121, 9001};
  std::vector<std::unique_ptr<StubChannel>> stubs;
  KUtils::RenderChannelList list;
  for (int id : ids) {
    stubs.push_back(std::make_unique<StubChannel>(id, KUtils::channelTypeColor));
    list.append(stubs.back().get());
  }
  KUtils::ChannelLayout layout;
  layout.init(list);
  std::vector<unsigned char> values(layout.getBlockSize(), 0);
  KUtils::ShadeFragment fragment;
  fragment.bind(&layout, values.data());
  const int materialChannels[] = {6};

  data.params.gi_on = 1;
  data.params.qmcgi_subdivs = 2;
  restart();
  BlinnBRDF brdf;
  prepare(brdf, Vector(0.0f, 0.0f, -1.0f));
  brdf.diffuseColor = CoreColor(0.8f, 0.8f, 0.8f);
  brdf.reflectionColor = CoreColor(0.25f, 0.25f, 0.25f);
  brdf.refractionColor = CoreColor(0.5f, 0.5f, 0.5f);
  brdf.renderChannels = materialChannels;
  brdf.renderChannelCount = 1;
  probe.colour = AColor(0.5f, 0.5f, 0.5f, 1.0f);
  setUp(brdf);
  context->channels = &fragment;
  brdf.shade(*context, 1);
  context->channels = nullptr;

  // Reflection takes 0.25 of the refraction's 0.5, both from the diffuse: 0.8 · 0.375 · 0.5
  // per unit of the white GI environment.
  const CoreColor reflected(0.125f, 0.125f, 0.125f), refracted(0.1875f, 0.1875f, 0.1875f);
  const CoreColor diffuse(0.3f, 0.3f, 0.3f);
  const CoreColor total = diffuse + reflected + refracted;
  CoreColor written[7];
  for (int i = 0; i < 7; i++) fragment.getChannelValue(i, &written[i]);
  expectNearColor(written[0], reflected);
  expectNearColor(written[1], refracted);
  expectNearColor(written[2], CoreColor(0.25f, 0.25f, 0.25f));
  expectNearColor(written[3], CoreColor(0.5f, 0.5f, 0.5f));
  expectNearColor(written[4], CoreColor(0.375f, 0.375f, 0.375f));
  expectNearColor(written[5], CoreColor(0.5f, 0.5f, 0.5f));
  expectNearColor(written[6], total);
  expectNearColor(context->resultColor, total);
  // No GI at the hit without withDiffuse or computeGI.
  brdf.shade(*context, 0);
  expectNearColor(context->resultColor, reflected + refracted);
  brdf.computeGI = 0;
  brdf.shade(*context, 1);
  expectNearColor(context->resultColor, reflected + refracted);
}

// Alpha follows the opacity unless refraction affects it on a camera-like ray, when it is what
// the refraction does not let through.
TEST_F(BRDFTraceTest, ShadeTakesAlphaFromTheOpacityOrTheRefraction) {
  struct Case {
    int affectAlpha;
    unsigned flags;
    float glossiness;
    CoreColor alpha, alphaTransparency;
  };
  const CoreColor opacityAlpha(0.75f, 0.75f, 0.75f), opacityTransparency(0.25f, 0.25f, 0.25f);
  const Case cases[] = {
      {0, 0, 1.0f, opacityAlpha, opacityTransparency},
      {1, 0x10, 1.0f, opacityAlpha, opacityTransparency},
      // A sharp refraction lets through 1 - 0.6 of the environment, whose rays have no alpha.
      {1, 0, 1.0f, CoreColor(0.4f, 0.4f, 0.4f), black},
      {1, 0, 0.5f, white, black},
  };
  for (const Case& c : cases) {
    BlinnBRDF brdf;
    prepare(brdf, Vector(0.0f, 0.0f, -1.0f));
    brdf.refractionColor = CoreColor(0.6f, 0.6f, 0.6f);
    brdf.refractionGlossiness = c.glossiness;
    brdf.refractionSubdivs = 1;
    brdf.opacityTransparency = opacityTransparency;
    brdf.affectAlpha = c.affectAlpha;
    context->rayFlags = c.flags;
    setUp(brdf);
    brdf.shade(*context, 0);
    expectEqualColor(context->resultTransparency, opacityTransparency);
    expectNearColor(context->resultAlpha, c.alpha);
    expectEqualColor(context->resultAlphaTransparency, c.alphaTransparency);
  }
}

}  // namespace
}  // namespace materialstest
