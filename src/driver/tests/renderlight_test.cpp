// Render lights: photon settings and emission data per frame, the photon index
// ranges of the light helper, and the direct-light sum.
#include "driver/renderlight.h"

#include "driver/kelo.h"
#include "driver/raycontext.h"
#include "driver/renderlighthelper.h"
#include "drivertestdoubles.h"
#include "host/genlight.h"
#include "host/inode.h"
#include "host/objlightdesc.h"
#include "scenetestdoubles.h"
#include "sobrane/bsdfsampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace drivertest {
namespace {

using KUtils::Color;

// Arvo's map: u cuts off the sub-triangle (a, b, c') of u times the solid angle, v runs from b to
// c' linear in the cosine to b; every direction is unit and inside the triangle.
TEST(SphericalTriangleSampling, FollowsArvosMapInsideTheTriangle) {
  using KUtils::Vector;
  auto unitOf = [](float x, float y, float z) { return KUtils::normalize(Vector(x, y, z)); };
  struct Corners {
    Vector a, b, c;
  };
  const Corners cases[] = {
      {unitOf(0.0f, 0.0f, 1.0f), unitOf(1.0f, 0.0f, 1.0f), unitOf(0.0f, 1.0f, 1.0f)},
      // an octant, with a right angle at every corner
      {unitOf(1.0f, 0.0f, 0.0f), unitOf(0.0f, 1.0f, 0.0f), unitOf(0.0f, 0.0f, 1.0f)},
      // wide and flat: a rectangle's half seen from close by
      {unitOf(-4.0f, -3.0f, 0.2f), unitOf(4.0f, -3.0f, 0.2f), unitOf(4.0f, 3.0f, 0.2f)},
      // thin
      {unitOf(0.0f, 0.0f, 1.0f), unitOf(0.05f, 0.0f, 1.0f), unitOf(-0.6f, 0.15f, 1.0f)},
  };
  for (const Corners& t : cases) {
    SphericalTriangle triangle;
    ASSERT_TRUE(triangle.prepare(t.a, t.b, t.c));
    const float area = triangle.getArea();
    const Vector edgeNormals[3] = {t.a ^ t.b, t.b ^ t.c, t.c ^ t.a};
    const float side = t.c * edgeNormals[0] > 0.0f ? 1.0f : -1.0f;
    for (int i = 1; i < 16; i++) {
      const float u = i / 16.0f;
      const Vector cPrime = triangle.sampleDir(u, 1.0f);
      SphericalTriangle part;
      ASSERT_TRUE(part.prepare(t.a, t.b, cPrime));
      EXPECT_NEAR(part.getArea(), u * area, 2e-6f + 1e-4f * area) << "u " << u;
      for (int j = 0; j < 16; j++) {
        const float v = j / 16.0f;
        const Vector d = triangle.sampleDir(u, v);
        EXPECT_NEAR(d.lengthSqr(), 1.0f, 1e-6f);
        EXPECT_NEAR(d * t.b, 1.0f - v * (1.0f - cPrime * t.b), 2e-6f);
        EXPECT_NEAR(d * (t.b ^ cPrime), 0.0f, 1e-6f);
        for (const Vector& n : edgeNormals) EXPECT_GE(side * (d * n), -1e-6f) << "u " << u << " v " << v;
      }
    }
  }
}

class RenderLights : public RenderLightsFixture {
protected:
  // A wrapped light node of type with the user properties given, updated for frame 0.
  KRenderLightObj& addLight(LightType type, const std::string& props, float fallsize = 45.0f, int shape = CIRCLE_LIGHT) {
    GenLight* light = new GenLight(type);
    light->SetFallsize(0, fallsize);
    light->SetHotspot(0, fallsize * 0.5f);
    light->SetSpotShape(shape);
    return wrapLight(light, props);
  }
};

TEST_F(RenderLights, PhotonSettingsTakeTheirDefaultsWhenAbsent) {
  KRenderLightObj& light = addLight(OMNI_LGT, "");
  EXPECT_EQ(light.getCaustics().generate, 1);
  EXPECT_EQ(light.getCaustics().subdivs, 1500);
  EXPECT_EQ(light.getCaustics().multiplier, 1.0f);
  EXPECT_EQ(light.getDiffuse().generate, 1);
  EXPECT_EQ(light.getDiffuse().subdivs, 150);
  EXPECT_EQ(light.getDiffuse().multiplier, 1.0f);
  EXPECT_EQ(light.getAffectMask(), 3);
}

TEST_F(RenderLights, EmissionMeasureByLightShape) {
  constexpr float pi = 3.14159265f;
  struct Case {
    const char* name;
    LightType type;
    int shape;
    float fallsize, measure;
  } cases[] = {
      {"omni", OMNI_LGT, CIRCLE_LIGHT, 45.0f, 2.0f},
      {"circular spot of 90 degrees", SPOT_LGT, CIRCLE_LIGHT, 90.0f, 1.0f - std::cos(pi / 4.0f)},
      {"circular direct of falloff 10", DIRECT_LGT, CIRCLE_LIGHT, 10.0f, 50.0f},
      {"square direct of falloff 10", DIRECT_LGT, RECT_LIGHT, 10.0f, 200.0f / pi},
      // A square spot of 90 degrees spans the cube face's solid angle, 4 pi / 6.
      {"square spot of 90 degrees", SPOT_LGT, RECT_LIGHT, 90.0f, (4.0f * pi / 6.0f) / (2.0f * pi)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KRenderLightObj& light = addLight(c.type, "", c.fallsize, c.shape);
    EXPECT_NEAR(light.getEmissionMeasure(), c.measure, 1e-5f);
    EXPECT_FLOAT_EQ(light.getEmissionColor().r, 1.0f);
  }
}

TEST_F(RenderLights, LightWithoutPhotonsKeepsNoEmissionData) {
  KRenderLightObj& light = addLight(OMNI_LGT, "Kelo_Caustics_Generate = false\r\nKelo_Diffuse_Generate = false\r\n");
  EXPECT_EQ(light.getEmissionMeasure(), 0.0f);
}

TEST_F(RenderLights, PhotonIndicesAreSharedBySubdivsSquared) {
  KRenderLightObj* first = &addLight(OMNI_LGT, "Kelo_Diffuse_Subdivs = 10\r\n");
  KRenderLightObj* off = &addLight(OMNI_LGT, "Kelo_Diffuse_Generate = false\r\n");
  KRenderLightObj* second = &addLight(OMNI_LGT, "Kelo_Diffuse_Subdivs = 20\r\n");
  for (KRenderLightObj* light : {first, off, second}) driver->renderLights.Append(1, &light);
  RenderLightHelper helper;
  helper.setRenderer(driver.get());
  auto* emitter = static_cast<RenderLightHelper::PhotonEmitter*>(helper.findInterface(RenderLightHelper::diffusePhotonsId));
  ASSERT_NE(emitter, nullptr);
  EXPECT_EQ(emitter->getTotalWeight(), 500);
  context->rayFlags = 0x400;  // a diffuse photon
  struct Case {
    int index;
    float power;  // weight times the omni's measure 2 and its white colour
  } cases[] = {{0, 10.0f}, {99, 10.0f}, {100, 2.5f}, {499, 2.5f}, {500, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    context->photonColor = Color(0.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(emitter->emitPhoton(*context, c.index), c.power);
    EXPECT_FLOAT_EQ(context->photonColor.g, c.power);
  }
}

TEST_F(RenderLights, PhotonCountsBeyondTheLargestIndexStopThere) {
  constexpr int largest = std::numeric_limits<int>::max();
  struct Case {
    const char* name;
    std::vector<int> subdivs;
    int index;      // a photon of the light named next
    size_t light;   // which light emits it, past the end for none
  } cases[] = {
      {"one light whose square is past an int", {46341}, largest - 1, 0},
      {"the largest subdivs", {2000000000}, 0, 0},
      {"two lights whose sum is past an int", {40000, 30000}, 1600000000, 1},
      {"a light after the largest index", {2000000000, 10}, largest - 1, 0},
  };
  context->rayFlags = 0x400;  // a diffuse photon
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driver->renderLights.SetCount(ownLights);
    for (int subdivs : c.subdivs) {
      KRenderLightObj* light = &addLight(OMNI_LGT, "Kelo_Diffuse_Subdivs = " + std::to_string(subdivs) + "\r\n");
      driver->renderLights.Append(1, &light);
    }
    RenderLightHelper helper;
    helper.setRenderer(driver.get());
    auto* emitter =
        static_cast<RenderLightHelper::PhotonEmitter*>(helper.findInterface(RenderLightHelper::diffusePhotonsId));
    ASSERT_NE(emitter, nullptr);
    EXPECT_EQ(emitter->getTotalWeight(), largest);
    // Weight total / photons of the light, times the omni's measure 2.
    const double photons = std::min<double>(double(c.subdivs[c.light]) * c.subdivs[c.light], largest);
    EXPECT_FLOAT_EQ(emitter->emitPhoton(*context, c.index), static_cast<float>(2.0 * largest / photons));
  }
}

// An omni photon leaves from the light in a unit direction.
TEST_F(RenderLights, OmniPhotonLeavesTheLightInAUnitDirection) {
  KRenderLightObj& light = addLight(OMNI_LGT, "");
  for (int i = 0; i < 8; i++) {
    EXPECT_FLOAT_EQ(light.emitPhoton(*context, 1.0f), 2.0f);
    EXPECT_NEAR(context->ray.dir.length(), 1.0f, 1e-5f);
    EXPECT_EQ(context->ray.p.x, 0.0f);
  }
}

TEST_F(RenderLights, SumWithoutAnInstanceTakesEveryDriverLightAndTheGILightGivesBlack) {
  ASSERT_GE(driver->renderLights.Count(), 1);
  ASSERT_TRUE(driver->renderLights[0]->isGILight());
  context->currentInstance = nullptr;
  Color out(1.0f, 1.0f, 1.0f);
  const Color gi = driver->renderLights[0]->directLight(out, *context, nullptr, nullptr, true);
  EXPECT_EQ(gi.r, 0.0f);
  RenderLightHelper helper;
  helper.setRenderer(driver.get());
  const Color sum = helper.illuminate(*context, nullptr);
  EXPECT_EQ(sum.r, 0.0f);
}

// The side of a surface that records the light samples it is given.
class RecordingBRDF : public TestBRDF {
public:
  KUtils::Vector toward{0.0f, 0.0f, 0.0f};
  Color light{0.0f, 0.0f, 0.0f}, unshadowed{0.0f, 0.0f, 0.0f};
  int parts = 0;
  std::vector<int> flushes;
  Color eval(KUtils::KeloContext&, const KUtils::Vector& dir, Color& l, Color& u, float, int p) override {
    toward = dir;
    light = l;
    unshadowed = u;
    parts = p;
    return Color(0.5f, 0.5f, 0.5f);
  }
  void flushLight(int last) override { flushes.push_back(last); }
};

class RecordingBSDF : public KUtils::BSDFSampler {
public:
  RecordingBRDF front;
  KUtils::BRDFSampler* getBRDF(int side) override { return side == 0 ? &front : nullptr; }
};

// An omni 10 units above the hit and a default light at (3, 0, 4) both reach the point with their
// full colour: Illuminate's colour times diffuseCoef / dot_nl, whose ratio is 1 for both.
TEST_F(RenderLights, DirectLightHandsTheLightSampleToTheBSDF) {
  context->hit.point = KUtils::Vector(0.0f, 0.0f, 0.0f);
  context->hit.normal = KUtils::Vector(0.0f, 0.0f, 1.0f);
  context->cacheShadingFrame();
  KRenderLightObj& omni = addLight(OMNI_LGT, "");
  Matrix3 above(TRUE);
  above.SetTrans(Point3(0.0f, 0.0f, 10.0f));
  nodes.back()->SetNodeTM(0, above);
  omni.update(0);
  DefaultLight record;
  record.ls.color = ::Color(0.5f, 1.0f, 2.0f);
  record.tm.SetTrans(Point3(3.0f, 0.0f, 4.0f));
  KRenderLightObj fallback;
  fallback.initDefault(record, driver.get());
  struct Case {
    KRenderLightObj* light;
    unsigned rayFlags;
    KUtils::Vector toward;
    Color colour;
    int parts;
  } cases[] = {
      {&omni, 0, KUtils::Vector(0.0f, 0.0f, 1.0f), Color(1.0f, 1.0f, 1.0f), 3},
      {&omni, KUtils::rayFlagGI, KUtils::Vector(0.0f, 0.0f, 1.0f), Color(1.0f, 1.0f, 1.0f), 1},
      {&fallback, 0, KUtils::Vector(0.6f, 0.0f, 0.8f), Color(0.5f, 1.0f, 2.0f), 3},
  };
  for (const Case& c : cases) {
    RecordingBSDF bsdf;
    context->rayFlags = c.rayFlags;
    Color out;
    const Color result = c.light->directLight(out, *context, &bsdf, nullptr, true);
    EXPECT_FLOAT_EQ(result.r, 0.5f);
    EXPECT_NEAR(bsdf.front.toward.x, c.toward.x, 1e-6f);
    EXPECT_NEAR(bsdf.front.toward.z, c.toward.z, 1e-6f);
    EXPECT_FLOAT_EQ(bsdf.front.light.r, c.colour.r);
    EXPECT_FLOAT_EQ(bsdf.front.light.b, c.colour.b);
    EXPECT_EQ(bsdf.front.unshadowed.r, 0.0f) << "no shadow channels asked for the light without shadows";
    EXPECT_EQ(bsdf.front.parts, c.parts);
    EXPECT_EQ(bsdf.front.flushes, std::vector<int>({1}));
  }
  fallback.freeData();
  context->clearShadingFrame();
}

TEST_F(RenderLights, SceneLightThatSamplesItselfIsForwardedTo) {
  KRenderLightObj& light = addLight(OMNI_LGT, "");
  EXPECT_EQ(light.compileGeometry(nullptr), 0) << "a host light has no geometry of its own";
  EXPECT_EQ(light.getNativeSampler(), nullptr);
}

}  // namespace
}  // namespace drivertest
