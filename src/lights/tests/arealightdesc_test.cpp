// The area light's render descriptor in a driver of its own: time samples, geometry in the ray
// server, the answers of its parts, Illuminate, direct-light sampling against closed forms, and
// the shading of rays that hit the light.
#include "lights/arealightdesc.h"

#include "driver/diffusebsdf.h"
#include "driver/genthreaddata.h"
#include "driver/renderlight.h"
#include "geometry/tests/bareinstance.h"
#include "arealightfixture.h"
#include "driver/tests/drivertestdoubles.h"
#include "formfactor.h"
#include "observingbsdf.h"
#include "shadowscene.h"
#include "smoothsurface.h"
#include "host/classdesc.h"
#include "host/iload.h"
#include "host/paramblock.h"
#include "lights/kelolight.h"
#include "lights/texmapshadecontext.h"
#include "sobrane/irradiancemap.h"
#include "sobrane/kelorenderer.h"
#include "sobrane/qmcsampler.h"
#include "sobrane/raycaster.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

using KUtils::Vector;
using CoreColor = KUtils::Color;

constexpr float pi = std::numbers::pi_v<float>;

using lighttest::expectNear;
using lighttest::Level;
using lighttest::LightDeleter;

class AreaLightTest : public lighttest::AreaLightFixture {
protected:
  // The light moving along x from 0 at tick 0 to x at tick `at`, two geometry samples over a
  // shutter from 0 to shutterEnd ticks.
  void moving(TimeValue at, float x, double shutterEnd) {
    node.SetNodeTM(0, TransMatrix(Point3(0.0f, 0.0f, 10.0f)));
    node.SetNodeTM(at, TransMatrix(Point3(x, 0.0f, 10.0f)));
    data.params.moblur_on = 1;
    data.params.moblur_geomSamples = 2;
    frame.shutterStart = 0.0;
    frame.shutterEnd = shutterEnd;
  }
  // The nearest hit of a ray through the core, with the hit's record.
  int trace(const Vector& origin, const Vector& direction, KUtils::IntersectionData& hit, unsigned flags = 0,
            double tMax = 1e18) {
    RayContext* ray = threadData().newContext();
    ray->clear(0, flags, nullptr, 0);
    ray->KUtils::KeloContext::setRay(0.0, 0.0, KUtils::Ray(origin, direction), 0.0f, 0.0, tMax, nullptr,
                                     CoreColor(1.0f, 1.0f, 1.0f));
    const int found = driver->findIntersection(*ray, &hit);
    ray->releaseContext();
    return found;
  }
  // Update at frame time, then the light's geometry and blockers' rectangles [x0, x1] x [y0, y1]
  // at height z in a freshly built ray server.
  void updateWith(shadowtest::Blockers& blockers, std::initializer_list<std::array<float, 5>> rectangles) {
    desc->Update(0, Level(), driver.get(), TRUE, TRUE);
    KUtils::RayServerInterface* server = data.rayServer;
    server->freeAll();
    for (const auto& [x0, y0, x1, y1, z] : rectangles) {
      const float a[9] = {x0, y0, z, x1, y0, z, x1, y1, z};
      const float b[9] = {x0, y0, z, x1, y1, z, x0, y1, z};
      server->addStaticTriangle(&blockers, server->newId(), a);
      server->addStaticTriangle(&blockers, server->newId(), b);
    }
    desc->sampler.compileGeometry(static_cast<KUtils::KeloCore*>(driver.get()));
    server->build(1, nullptr, nullptr, nullptr);
  }
};

TEST_F(AreaLightTest, UpdateTakesOneSampleWithItsDerivedFloats) {
  node.SetNodeTM(0, TransMatrix(Point3(1.0f, 2.0f, 3.0f)));
  pb()->SetValue(light_size0, 0, 2.0f);
  pb()->SetValue(light_size1, 0, 1.0f);
  pb()->SetValue(light_color, 0, Color(1.0f, 0.5f, 0.25f));
  pb()->SetValue(light_multiplier, 0, 30.0f);
  desc->Update(0, Level(), driver.get(), TRUE, TRUE);
  ASSERT_EQ(desc->sampleCount, 1);
  EXPECT_EQ(desc->capacity, 3);
  const AreaLightSample& s = desc->samples[0];
  EXPECT_FLOAT_EQ(s.intensity.r, 30.0f);
  EXPECT_FLOAT_EQ(s.intensity.g, 15.0f);
  EXPECT_FLOAT_EQ(s.intensity.b, 7.5f);
  expectNear(s.normal, Vector(0.0f, 0.0f, -1.0f));
  expectNear(s.corner[0], Vector(-1.0f, 1.0f, 3.0f));
  expectNear(s.corner[1], Vector(3.0f, 1.0f, 3.0f));
  expectNear(s.corner[2], Vector(3.0f, 3.0f, 3.0f));
  expectNear(s.corner[3], Vector(-1.0f, 3.0f, 3.0f));
  expectNear(s.toLocal(s.corner[2]), Vector(2.0f, 1.0f, 0.0f));
  EXPECT_EQ(desc->LightPosition(), Point3(1.0f, 2.0f, 3.0f));

  // The units' factor applies to the colour times the global light level.
  pb()->SetValue(light_normalizeColor, 0, int(unitsLuminance));
  desc->Update(0, Level(), driver.get(), TRUE, TRUE);
  const float k = unitScale(unitsLuminance, lightPlane, FALSE, 2.0f, 1.0f, Color(1.0f, 0.5f, 0.25f), 0);
  EXPECT_FLOAT_EQ(desc->samples[0].intensity.r, 30.0f * k);

  // A light of an old file emits along +Z.
  std::unique_ptr<KeloLight, LightDeleter> old(static_cast<KeloLight*>(GetKeloLightDesc()->Create(FALSE)));
  ILoad iload(nullptr, 0);
  old->Load(&iload);
  iload.runPostLoadCallbacks();
  AreaLightDesc oldDesc(&node, old.get());
  oldDesc.Update(0, Level(), driver.get(), TRUE, TRUE);
  expectNear(oldDesc.samples[0].normal, Vector(0.0f, 0.0f, 1.0f));
  expectNear(oldDesc.emissionNormal, Vector(0.0f, 0.0f, 1.0f));
}

TEST_F(AreaLightTest, MotionBlurTakesGeometrySamplesOverTheIntervalInWholeTicks) {
  moving(320, 320.0f, 160.9);
  desc->Update(0, Level(), driver.get(), TRUE, TRUE);
  ASSERT_EQ(desc->sampleCount, 2);
  EXPECT_EQ(desc->capacity, 3);
  EXPECT_FLOAT_EQ(desc->samples[0].translation.x, 0.0f);
  EXPECT_FLOAT_EQ(desc->samples[1].translation.x, 160.0f);
  // Ray times blend the two; the end of the interval is the last sample as it is.
  EXPECT_FLOAT_EQ(desc->prepareSample(0.25).translation.x, 40.0f);
  EXPECT_FLOAT_EQ(desc->prepareSample(0.25).corner[0].x, 40.0f - 10.0f);
  EXPECT_FLOAT_EQ(desc->prepareSample(1.0).translation.x, 160.0f);

  data.params.moblur_geomSamples = 4;
  desc->Update(0, Level(), driver.get(), TRUE, TRUE);
  EXPECT_EQ(desc->capacity, 6);
}

TEST_F(AreaLightTest, PortalHasNoCutoffAndTheTreeNeedsATextureThatIsOn) {
  pb()->SetValue(light_skylightPortal, 0, 1);
  pb()->SetValue(light_cutoffThreshold, 0, 0.5f);
  desc->Update(0, Level(), driver.get(), TRUE, TRUE);
  EXPECT_EQ(desc->cutoff, 0.0f);

  pb()->SetValue(light_type, 0, int(lightDome));
  desc->Update(0, Level(), driver.get(), TRUE, TRUE);
  EXPECT_FALSE(desc->domeTextured());
  pb()->SetValue(light_texmap, 0, new drivertest::ConstantMap(AColor(0.5f, 0.5f, 0.5f, 1.0f)));
  pb()->SetValue(light_texmap_resolution, 0, 4);
  desc->Update(0, Level(), driver.get(), TRUE, TRUE);
  EXPECT_TRUE(desc->domeTextured());
  EXPECT_EQ(desc->importanceTree.getWidth(), 4);
  pb()->SetValue(light_texmap_on, 0, 0);
  desc->Update(0, Level(), driver.get(), TRUE, TRUE);
  EXPECT_FALSE(desc->domeTextured());
}

TEST_F(AreaLightTest, PlaneAndSphereTrianglesAndTheirHits) {
  pb()->SetValue(light_size0, 0, 2.0f);
  pb()->SetValue(light_size1, 0, 1.0f);
  update();
  KUtils::IntersectionData hit;
  ASSERT_TRUE(trace(Vector(0.5f, 0.5f, 0.0f), Vector(0.0f, 0.0f, 1.0f), hit));
  EXPECT_EQ(hit.surfaceShader, &desc->shader);
  EXPECT_EQ(hit.shadeData, &desc->shadeData);
  expectNear(hit.point, Vector(0.5f, 0.5f, 10.0f));
  EXPECT_NEAR(std::fabs(hit.normal.z), 1.0f, 1e-6f);
  expectNear(hit.p0, Vector(-2.0f, -1.0f, 10.0f));
  // (Q0, Q2, Q1) is face 0, (Q0, Q3, Q2) face 1.
  ASSERT_TRUE(trace(Vector(1.5f, -0.5f, 0.0f), Vector(0.0f, 0.0f, 1.0f), hit));
  EXPECT_EQ(hit.faceIndex, 0);
  ASSERT_TRUE(trace(Vector(-1.5f, 0.5f, 0.0f), Vector(0.0f, 0.0f, 1.0f), hit));
  EXPECT_EQ(hit.faceIndex, 1);
  EXPECT_FALSE(trace(Vector(2.5f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f), hit));

  pb()->SetValue(light_on, 0, 0);
  update();
  EXPECT_FALSE(trace(Vector(0.5f, 0.5f, 0.0f), Vector(0.0f, 0.0f, 1.0f), hit)) << "an off light has no surface";

  pb()->SetValue(light_on, 0, 1);
  pb()->SetValue(light_type, 0, int(lightSphere));
  update();
  data.rayServer->freeFrameData();
  EXPECT_EQ(data.rayServer->getPrimitiveCount(), 800u);
  update();
  ASSERT_TRUE(trace(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f), hit));
  EXPECT_NEAR(hit.point.z, 8.0f, 1e-3f);
  EXPECT_EQ(hit.surfaceShader, &desc->shader);
}

TEST_F(AreaLightTest, MovingPlaneTrianglesFollowTheRayTime) {
  moving(160, 8.0f, 160.0);
  pb()->SetValue(light_size0, 0, 1.0f);
  pb()->SetValue(light_size1, 0, 1.0f);
  update();
  KUtils::IntersectionData hit;
  RayContext* ray = threadData().newContext();
  ray->clear(0, 0, nullptr, 0);
  ray->KUtils::KeloContext::setRay(0.0, 0.0, KUtils::Ray(Vector(4.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)), 0.5f,
                                   0.0, 1e18, nullptr, CoreColor(1.0f, 1.0f, 1.0f));
  ASSERT_TRUE(driver->findIntersection(*ray, &hit));
  expectNear(hit.p0, Vector(3.0f, -1.0f, 10.0f), 1e-4f);
  expectNear(hit.point, Vector(4.0f, 0.0f, 10.0f), 1e-4f);
  ray->time = 0.0f;
  EXPECT_FALSE(driver->findIntersection(*ray, &hit));
  ray->releaseContext();
}

TEST_F(AreaLightTest, DomeIsOutsideTheTreesAndSkipsWhatItMust) {
  pb()->SetValue(light_type, 0, int(lightDome));
  update();
  KUtils::IntersectionData hit;
  const Vector up = normalize(Vector(1.0f, 1.0f, 1.0f));
  ASSERT_TRUE(trace(Vector(0.0f, 0.0f, 0.0f), up, hit));
  EXPECT_EQ(hit.surfaceShader, &desc->shader);
  expectNear(hit.normal, -up);
  EXPECT_NEAR(hit.bary[2], up.z, 1e-6f) << "z along the frame's third axis";
  EXPECT_NEAR(hit.bary[1], 0.125f, 1e-6f) << "u = atan2(y, x) / 2 pi";
  // Below the horizon, shadow rays, bounded rays; GI rays that the light must not reach.
  EXPECT_FALSE(trace(Vector(0.0f, 0.0f, 0.0f), -up, hit));
  EXPECT_FALSE(trace(Vector(0.0f, 0.0f, 0.0f), up, hit, KUtils::rayFlagShadow));
  EXPECT_FALSE(trace(Vector(0.0f, 0.0f, 0.0f), up, hit, 0, 1e10));
  pb()->SetValue(light_affect_diffuse, 0, 0);
  pb()->SetValue(light_invisible, 0, 1);
  update();
  EXPECT_FALSE(trace(Vector(0.0f, 0.0f, 0.0f), up, hit, KUtils::rayFlagGI));
  EXPECT_FALSE(trace(Vector(0.0f, 0.0f, 0.0f), up, hit));
  EXPECT_TRUE(trace(Vector(0.0f, 0.0f, 0.0f), up, hit, KUtils::rayFlagReflection)) << "reflections see it";
  pb()->SetValue(light_dome_spherical, 0, 1);
  update();
  EXPECT_TRUE(trace(Vector(0.0f, 0.0f, 0.0f), -up, hit, KUtils::rayFlagReflection));
}

TEST_F(AreaLightTest, PartsAnswer) {
  update();
  LightSamplerInterface* sampler = static_cast<LightSamplerInterface*>(desc->GetInterface(KRenderLightInterfaceId));
  ASSERT_EQ(sampler, &desc->sampler);
  EXPECT_EQ(desc->GetInterface(Interface_ID(0xffff, 1)), nullptr);
  EXPECT_EQ(sampler->getInterface(LightSamplerInterface::samplerId), sampler);
  EXPECT_EQ(sampler->getInterface(1), nullptr);
  EXPECT_EQ(sampler->getInterfaceId(), 1u);
  EXPECT_EQ(sampler->self(), sampler);
  EXPECT_EQ(sampler->getOwner(), nullptr);
  sampler->setRenderId(nullptr, 17);
  EXPECT_STREQ(desc->shader.getName(), "KeloLight");
  auto* toon = static_cast<AreaLightDesc::ToonPart*>(desc->shader.findInterface(2005090101));
  ASSERT_EQ(toon, &desc->toon);
  EXPECT_STREQ(toon->getName(), "EXT_KELOTOON_INTERFACE");
  auto* object = static_cast<AreaLightDesc::RenderObjectPart*>(desc->shadeData.findInterface(0xffff0002));
  ASSERT_EQ(object, &desc->renderObject);
  EXPECT_EQ(object->getRenderId(), 17);
  EXPECT_EQ(object->isVisible(), 1);
  EXPECT_EQ(desc->shader.findInterface(7), nullptr);
  pb()->SetValue(light_invisible, 0, 1);
  update();
  EXPECT_EQ(toon->isVisible(), 0);
  EXPECT_EQ(object->isVisible(), 0);
  EXPECT_EQ(desc->shadeData.getEdgeVisibility(*context), 7);
  expectNear(desc->shadeData.getUVWcoords(*context, 1), Vector(0.0f, 0.0f, 0.0f));
  expectNear(desc->shadeData.getUVWnormal(*context, 1), context->hit.normal);
  EXPECT_EQ(desc->GetExclList(), &light->GetExclusionList());
}

// The rectangle's light at points under it: C times the form factor (a white Lambert surface
// gives irradiance / pi).
TEST_F(AreaLightTest, PlaneGivesTheFormFactor) {
  pb()->SetValue(light_size0, 0, 4.0f);
  pb()->SetValue(light_size1, 0, 2.0f);
  pb()->SetValue(light_color, 0, Color(1.0f, 0.5f, 2.0f));
  pb()->SetValue(light_subdivs, 0, 16);
  update();
  const float points[][2] = {{0.0f, 0.0f}, {4.0f, 0.0f}, {7.0f, 3.0f}};
  for (const auto& p : points) {
    setHit(Vector(p[0], p[1], 0.0f), Vector(0.0f, 0.0f, 1.0f));
    const double f = lighttest::rectangleFormFactor(-4.0 - p[0], 4.0 - p[0], -2.0 - p[1], 2.0 - p[1], 10.0);
    const CoreColor c = sample();
    EXPECT_NEAR(c.r, f, 0.01 * f) << p[0];
    EXPECT_NEAR(c.b, 2.0 * f, 0.02 * f) << p[0];
  }
}

TEST_F(AreaLightTest, PlaneSidesAndItsOwnPlane) {
  pb()->SetValue(light_size0, 0, 4.0f);
  pb()->SetValue(light_size1, 0, 2.0f);
  pb()->SetValue(light_subdivs, 0, 16);
  update();
  // Above a light that emits downwards, looking up at its back.
  setHit(Vector(0.0f, 0.0f, 20.0f), Vector(0.0f, 0.0f, -1.0f));
  EXPECT_EQ(sample().r, 0.0f);
  pb()->SetValue(light_doubleSided, 0, 1);
  update();
  EXPECT_NEAR(sample().r, lighttest::rectangleFormFactor(-4.0, 4.0, -2.0, 2.0, 10.0), 0.01);
  setHit(Vector(8.0f, 0.0f, 10.0f), Vector(-1.0f, 0.0f, 0.0f));
  EXPECT_EQ(sample().r, 0.0f) << "a point in the light's plane";
}

TEST_F(AreaLightTest, SampleCountsPartsAndNoDecay) {
  pb()->SetValue(light_subdivs, 0, 8);
  pb()->SetValue(light_size0, 0, 0.01f);
  pb()->SetValue(light_size1, 0, 0.01f);
  pb()->SetValue(light_affect_specualr, 0, 0);
  pb()->SetValue(light_cutoffThreshold, 0, 0.0f);
  update();
  {
    ObservingBSDF bsdf(*context);
    sample(&bsdf);
    EXPECT_EQ(bsdf.evaluations, 64);
    EXPECT_EQ(bsdf.lastParts, 1);
  }
  context->passKind = 3;
  {
    ObservingBSDF bsdf(*context);
    sample(&bsdf);
    EXPECT_EQ(bsdf.evaluations, KUtils::QMCSampler::defaultCount) << "the core's count";
  }
  context->rayFlags |= 0x100;
  {
    ObservingBSDF bsdf(*context);
    sample(&bsdf);
    EXPECT_EQ(bsdf.evaluations, 64);
  }
  context->passKind = 0;
  // Without decay the light sends its colour times the cosine, averaged over its solid angle:
  // pi F / omega, F the form factor.
  pb()->SetValue(light_noDecay, 0, 1);
  pb()->SetValue(light_size0, 0, 1.0f);
  pb()->SetValue(light_size1, 0, 1.0f);
  update();
  const double omega = 4.0 * std::asin(4.0 / (4.0 + 400.0));
  EXPECT_NEAR(sample().r, pi * lighttest::rectangleFormFactor(-1.0, 1.0, -1.0, 1.0, 10.0) / omega, 1e-3);
}

TEST_F(AreaLightTest, CutoffSkipsWeakLights) {
  pb()->SetValue(light_size0, 0, 1.0f);
  pb()->SetValue(light_size1, 0, 1.0f);
  update();
  EXPECT_GT(sample().r, 0.0f);
  pb()->SetValue(light_cutoffThreshold, 0, 0.5f);
  update();
  ObservingBSDF bsdf(*context);
  EXPECT_EQ(sample(&bsdf).r, 0.0f);
  EXPECT_EQ(bsdf.evaluations, 0) << "no shadow ray is traced";
}

TEST_F(AreaLightTest, SphereGivesItsSolidAngleAndNeverNaN) {
  pb()->SetValue(light_type, 0, int(lightSphere));
  pb()->SetValue(light_size0, 0, 3.0f);
  pb()->SetValue(light_subdivs, 0, 16);
  update();
  // Centre straight up at distance 10, and at 45 degrees: (r/d)^2 cos alpha.
  EXPECT_NEAR(sample().r, 0.09f, 0.001f);
  setHit(Vector(10.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
  const float d2 = 200.0f;
  EXPECT_NEAR(sample().r, 9.0f / d2 * std::sqrt(0.5f), 0.001f);
  // Inside: the whole hemisphere.
  setHit(Vector(0.0f, 0.0f, 9.0f), Vector(0.0f, 0.0f, 1.0f));
  EXPECT_NEAR(sample().r, 1.0f, 0.01f);
  // At the centre, and a sphere without radius.
  setHit(Vector(0.0f, 0.0f, 10.0f), Vector(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(sample().r, 0.0f);
  pb()->SetValue(light_size0, 0, 0.0f);
  update();
  setHit(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
  const CoreColor c = sample();
  EXPECT_EQ(c.r, 0.0f);
  EXPECT_TRUE(std::isfinite(c.g));
}

TEST_F(AreaLightTest, DomeLightsWithItsColourOrItsTextureAlone) {
  pb()->SetValue(light_type, 0, int(lightDome));
  pb()->SetValue(light_color, 0, Color(0.5f, 1.0f, 2.0f));
  update();
  CoreColor c = sample();
  EXPECT_NEAR(c.r, 0.5f, 0.01f);
  EXPECT_NEAR(c.b, 2.0f, 0.04f);

  pb()->SetValue(light_texmap, 0, new drivertest::ConstantMap(AColor(0.7f, 0.7f, 0.7f, 1.0f)));
  pb()->SetValue(light_texmap_resolution, 0, 8);
  pb()->SetValue(light_multiplier, 0, 5.0f);
  update();
  c = sample();
  EXPECT_NEAR(c.r, 0.7f, 0.01f);
  EXPECT_NEAR(c.b, 0.7f, 0.01f);
  // A scaled node changes neither the dome's light nor its directions.
  node.SetNodeTM(0, ScaleMatrix(Point3(3.0f, 3.0f, 3.0f)) * TransMatrix(Point3(0.0f, 0.0f, 10.0f)));
  update();
  c = sample();
  EXPECT_NEAR(c.r, 0.7f, 0.01f);
  EXPECT_NEAR(desc->domeDirection(0.3f, 0.6f).length(), 1.0f, 1e-5f);
  float z = 0.0f, u = 0.0f;
  desc->domeGridPoint(desc->domeDirection(0.3f, 0.6f), z, u);
  EXPECT_NEAR(z, 0.3f, 1e-5f);
  EXPECT_NEAR(u, 0.6f, 1e-5f);
}

// A sky that changes with the view in every channel: the dome's texture where each lookup counts.
class ViewMap : public Texmap {
public:
  AColor EvalColor(ShadeContext& sc) override {
    const Point3 v = sc.V();
    return AColor(0.5f + v.x, 0.25f + v.y * v.y, 1.0f - v.z, 1.0f);
  }
};

TEST_F(AreaLightTest, DomeSamplesAreTheLoneDirectionsAndCappedColoursBitForBit) {
  pb()->SetValue(light_type, 0, int(lightDome));
  pb()->SetValue(light_texmap, 0, new ViewMap);
  pb()->SetValue(light_texmap_resolution, 0, 8);
  node.SetNodeTM(0, RotateXMatrix(0.4f) * RotateZMatrix(1.1f) * TransMatrix(Point3(0.0f, 0.0f, 10.0f)));
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
  for (const int spherical : {0, 1}) {
    pb()->SetValue(light_dome_spherical, 0, spherical);
    update();
    // Every run length up to two groups of eight and past them, with and without a shared context.
    for (int count = 1; count <= 20; count++) {
      std::vector<Vector> points(static_cast<size_t>(count));
      std::vector<CoreColor> colours(static_cast<size_t>(count));
      for (int k = 0; k < count; k++) {
        points[size_t(k)] = Vector(uniform(rng), uniform(rng), 1.0f);
        colours[size_t(k)] = CoreColor(uniform(rng), uniform(rng), uniform(rng));
      }
      const std::vector<CoreColor> leaves = colours;
      const size_t room = size_t(count + 3) / 4 * 4;
      std::vector<float> x(room), y(room), z(room);
      float* const directions[3] = {x.data(), y.data(), z.data()};
      TexmapShadeContext shared;
      desc->domeSamples(count, points.data(), directions, colours.data(), count % 2 ? &shared : nullptr);
      for (size_t k = 0; k < room; k++) {
        const size_t i = std::min(k, size_t(count - 1));
        const Vector d = desc->domeDirection(points[i].x, points[i].y);
        ASSERT_EQ(std::vector<float>({x[k], y[k], z[k]}), std::vector<float>({d.x, d.y, d.z}))
            << "spherical " << spherical << ", " << count << " points, place " << k;
        if (k != i) continue;
        const CoreColor c = desc->domeLeafColor(leaves[k], d);
        ASSERT_EQ(std::vector<float>({colours[k].r, colours[k].g, colours[k].b}), std::vector<float>({c.r, c.g, c.b}))
            << "spherical " << spherical << ", " << count << " points, place " << k;
      }
    }
  }
}

TEST_F(AreaLightTest, IrradianceRecordHoldsTheSumAndGradients) {
  EXPECT_EQ(packColor(CoreColor(0.0f, 0.0f, 0.0f)), 0u);
  const uint32_t word = packColor(CoreColor(1.0f, 0.5f, 0.25f));
  EXPECT_EQ(word & 0xff, 64u);
  EXPECT_EQ(word >> 8 & 0xff, 32u);
  EXPECT_EQ(word >> 16 & 0xff, 16u);
  EXPECT_EQ(word >> 24, 129u);

  pb()->SetValue(light_size0, 0, 4.0f);
  pb()->SetValue(light_size1, 0, 4.0f);
  update();
  // Off to one side the light leans: the red gradient is not zero.
  setHit(Vector(6.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
  KUtils::IrradianceSample record;
  const CoreColor c = sample(nullptr, &record);
  const CoreColor total = unpackColor(record.color);
  EXPECT_NEAR(total.r, c.r, 0.01f * c.r);
  const CoreColor gradient = unpackColor(record.extraColors[0]);
  EXPECT_NE(gradient.r + gradient.g + gradient.b, 0.0f);
}

TEST_F(AreaLightTest, IlluminateForHostMaterials) {
  pb()->SetValue(light_size0, 0, 4.0f);
  pb()->SetValue(light_size1, 0, 2.0f);
  pb()->SetValue(light_subdivs, 0, 16);
  update();
  Point3 normal(0.0f, 0.0f, 1.0f), dir;
  Color colour;
  float dotNL = 0.0f, coefficient = 0.0f;
  TexmapShadeContext other;
  EXPECT_FALSE(desc->Illuminate(other, normal, colour, dir, dotNL, coefficient));
  ASSERT_TRUE(desc->Illuminate(*context, normal, colour, dir, dotNL, coefficient));
  const double f = lighttest::rectangleFormFactor(-4.0, 4.0, -2.0, 2.0, 10.0);
  EXPECT_NEAR(colour.r, f, 0.01 * f);
  EXPECT_EQ(coefficient, 1.0f);
  EXPECT_FLOAT_EQ(dotNL, 1.0f);
  // Weights weigh the BSDF, and the result is divided by them again.
  context->hasLightWeights = 1;
  context->lightWeights = CoreColor(0.5f, 1.0f, 2.0f);
  ASSERT_TRUE(desc->Illuminate(*context, normal, colour, dir, dotNL, coefficient));
  EXPECT_NEAR(colour.r, f, 0.01 * f);
  EXPECT_NEAR(colour.b, f, 0.01 * f);
  context->lightWeights = CoreColor(0.0f, 0.0f, 0.0f);
  ASSERT_TRUE(desc->Illuminate(*context, normal, colour, dir, dotNL, coefficient));
  EXPECT_EQ(colour.r, 0.0f);
  context->hasLightWeights = 0;
  // A point beside the light, facing away from it: dot_nl stays at its floor.
  setHit(Vector(20.0f, 0.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f));
  ASSERT_TRUE(desc->Illuminate(*context, normal, colour, dir, dotNL, coefficient));
  EXPECT_FLOAT_EQ(dotNL, 1e-4f);
  context->mode = SCMODE_SHADOW;
  EXPECT_FALSE(desc->Illuminate(*context, normal, colour, dir, dotNL, coefficient));
  context->mode = SCMODE_NORMAL;
  pb()->SetValue(light_on, 0, 0);
  update();
  EXPECT_FALSE(desc->Illuminate(*context, normal, colour, dir, dotNL, coefficient));
}

// A hit on the light: rows of the shading table.
TEST_F(AreaLightTest, RaysThatHitTheLight) {
  pb()->SetValue(light_size0, 0, 4.0f);
  pb()->SetValue(light_size1, 0, 2.0f);
  pb()->SetValue(light_color, 0, Color(2.0f, 2.0f, 2.0f));
  update();
  ObjLightDesc other(nullptr);
  struct Case {
    const char* what;
    unsigned flags;
    int lightSample;
    ObjLightDesc* shadowLight;
    float colour, transparency, alpha, alphaTransparency;
  };
  const Case cases[] = {
      {"own light sample", KUtils::rayFlagShadow, 1, desc.get(), 0, 0, 0, 0},
      {"another light's sample", KUtils::rayFlagShadow, 1, &other, 0, 0, 1, 0},
      {"a sample of no light", KUtils::rayFlagShadow, 1, nullptr, 0, 1, 0, 1},
      {"a photon of this light", 0x20, 0, desc.get(), 0, 1, 0, 0},
      {"a camera ray", KUtils::rayFlagCamera, 0, nullptr, 2, 0, 1, 0},
  };
  for (const Case& c : cases) {
    RayContext* ray = threadData().newContext();
    ray->clear(0, c.flags, nullptr, 0);
    ray->ray = KUtils::Ray(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
    ray->hit.point = Vector(0.0f, 0.0f, 10.0f);
    ray->lightSample = c.lightSample;
    ray->setCurrentLight(c.shadowLight);
    desc->shader.shade(*ray);
    EXPECT_FLOAT_EQ(ray->resultColor.r, c.colour) << c.what;
    EXPECT_EQ(ray->resultTransparency.r, c.transparency) << c.what;
    EXPECT_EQ(ray->resultAlpha.r, c.alpha) << c.what;
    EXPECT_EQ(ray->resultAlphaTransparency.r, c.alphaTransparency) << c.what;
    ray->releaseContext();
  }

  // A GI ray with density D shares the light by the power heuristic e = D² / (c² + D²), c = 2π/Ω,
  // divided by the previous light weight; the context keeps e.
  RayContext* ray = threadData().newContext();
  ray->clear(0, KUtils::rayFlagGI, nullptr, 0);
  ray->ray = KUtils::Ray(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
  ray->hit.point = Vector(0.0f, 0.0f, 10.0f);
  ray->sampleDensity = 2.0f;
  ray->previousLightWeight = 0.5f;
  const double omega = 4.0 * std::asin(8.0 * 4.0 / std::sqrt((64.0 + 400.0) * (16.0 + 400.0)));
  const double c = 2.0 * pi / omega, e = 4.0 / (c * c + 4.0);
  ray->recordFirstHit = 1;
  ray->hit.distance = 10.0;
  ray->hit.normal = Vector(0.0f, 0.0f, -1.0f);
  desc->shader.shade(*ray);
  EXPECT_NEAR(ray->resultColor.r, 2.0 * e / 0.5, 1e-4);
  EXPECT_NEAR(ray->previousLightWeight, e, 1e-5);
  // The first-hit record keeps the hit and the light's shade data.
  expectNear(ray->firstHit.point, Vector(0.0f, 0.0f, 10.0f));
  expectNear(ray->firstHit.normal, Vector(0.0f, 0.0f, -1.0f));
  EXPECT_EQ(ray->firstHit.distance, 10.0);
  EXPECT_EQ(ray->firstHit.shadeData, &desc->shadeData);
  // An invisible light lets camera rays through, and the back of a single-sided plane is black.
  ray->clear(0, KUtils::rayFlagCamera, nullptr, 0);
  ray->ray = KUtils::Ray(Vector(0.0f, 0.0f, 20.0f), Vector(0.0f, 0.0f, -1.0f));
  ray->hit.point = Vector(0.0f, 0.0f, 10.0f);
  desc->shader.shade(*ray);
  EXPECT_EQ(ray->resultColor.r, 0.0f);
  EXPECT_EQ(ray->resultAlpha.r, 1.0f);
  pb()->SetValue(light_invisible, 0, 1);
  update();
  ray->ray = KUtils::Ray(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
  desc->shader.shade(*ray);
  EXPECT_EQ(ray->resultTransparency.r, 1.0f);
  ray->releaseContext();
}

TEST_F(AreaLightTest, StoredWithIrradianceSamplesStillLightsWithoutThem) {
  pb()->SetValue(light_storeWithIrradMap, 0, 1);
  pb()->SetValue(light_size0, 0, 4.0f);
  pb()->SetValue(light_size1, 0, 4.0f);
  update();
  EXPECT_EQ(desc->sampler.isStoredInIrradianceMap(), 1);
  // The core's brute-force GI computes no irradiance samples: the light lights directly.
  EXPECT_GT(sample().r, 0.0f);
}

}  // namespace

namespace {

// The photon of point index of the point set seed, from a context that has drawn nothing yet.
void emitOne(AreaLightDesc& desc, RayContext& context, uint32_t index, float scale, uint32_t seed = 1234) {
  context.qmcSeed = seed;
  context.qmcIndex = index;
  context.qmcDimension = 0;
  desc.sampler.emitPhoton(context, scale);
}

TEST_F(AreaLightTest, PhotonDrawsInOrderAndSetsTheContext) {
  pb()->SetValue(light_size0, 0, 4.0f);
  pb()->SetValue(light_size1, 0, 2.0f);
  pb()->SetValue(light_color, 0, Color(1.0f, 0.5f, 0.25f));
  update();
  emitOne(*desc, *context, 7, 0.5f);
  float draw[4];
  for (int k = 0; k < 4; k++) draw[k] = KUtils::qmcValue(7, k, 1234);
  EXPECT_EQ(context->qmcDimension, 4) << "u1, u2, u and v; no time without motion blur";
  const AreaLightSample& s = desc->samples[0];
  expectNear(context->ray.p, s.corner[0] + (s.corner[1] - s.corner[0]) * draw[0] + (s.corner[3] - s.corner[0]) * draw[1],
             1e-4f);
  EXPECT_NEAR(-context->ray.dir.z, std::sqrt(draw[2]), 1e-5f) << "cosine about -Z for a new light";
  EXPECT_NEAR(context->ray.dir.length(), 1.0f, 1e-5f);
  EXPECT_EQ(context->rayMin, 0.0);
  EXPECT_EQ(context->rayMax, 1e18);
  EXPECT_FLOAT_EQ(context->photonColor.r, 2.0f * 4.0f * 2.0f / pi * 0.5f);
  EXPECT_FLOAT_EQ(context->photonColor.b, 0.25f * 2.0f * 4.0f * 2.0f / pi * 0.5f);
  EXPECT_EQ(context->getCurrentLight(), static_cast<ObjLightDesc*>(desc.get()));

  data.params.moblur_on = 1;
  emitOne(*desc, *context, 7, 0.5f);
  EXPECT_EQ(context->qmcDimension, 5) << "the time last";
  data.params.moblur_on = 0;

  // A scaled node moves the start points with its corners but keeps directions unit vectors.
  node.SetNodeTM(0, ScaleMatrix(Point3(3.0f, 3.0f, 3.0f)) * TransMatrix(Point3(0.0f, 0.0f, 10.0f)));
  update();
  emitOne(*desc, *context, 7, 0.5f);
  EXPECT_NEAR(context->ray.dir.length(), 1.0f, 1e-5f);
  EXPECT_NEAR(-context->ray.dir.z, std::sqrt(draw[2]), 1e-5f);
  EXPECT_NEAR(context->ray.p.x, -12.0f + 24.0f * draw[0], 1e-3f);

  // A light without area (its units give it no intensity) sends nothing, and no NaN.
  pb()->SetValue(light_normalizeColor, 0, int(unitsLuminousPower));
  pb()->SetValue(light_size0, 0, 0.0f);
  update();
  emitOne(*desc, *context, 3, 1.0f);
  EXPECT_EQ(context->photonColor.r, 0.0f);
  EXPECT_TRUE(std::isfinite(context->ray.dir.x));
}

// Photons that land on the floor z = 0 carry, per unit area, N c / 2π times the light's direct
// value there: the light's flux shared among its photons.
TEST_F(AreaLightTest, PhotonsLandWithTheDensityOfTheDirectLight) {
  struct Case {
    const char* what;
    int type;
    int doubleSided, spherical, textured;
    float half;  // of the square bin around the origin
    int photons;
  };
  const Case cases[] = {
      {"plane", lightPlane, 0, 0, 0, 2.0f, 20000},
      {"double-sided plane", lightPlane, 1, 0, 0, 2.0f, 40000},
      {"sphere", lightSphere, 0, 0, 0, 2.0f, 100000},
      {"dome", lightDome, 0, 0, 0, 4.0f, 100000},
      {"spherical dome", lightDome, 0, 1, 0, 4.0f, 200000},
      {"textured dome", lightDome, 0, 0, 1, 4.0f, 100000},
  };
  pb()->SetValue(light_size0, 0, 4.0f);
  pb()->SetValue(light_size1, 0, 2.0f);
  pb()->SetValue(light_subdivs, 0, 16);
  pb()->SetValue(light_dome_targetRadius, 0, 20.0f);
  pb()->SetValue(light_dome_emitRadius, 0, 30.0f);
  pb()->SetValue(light_color, 0, Color(0.8f, 0.8f, 0.8f));
  const float scale = 0.25f;
  for (const Case& c : cases) {
    pb()->SetValue(light_type, 0, c.type);
    pb()->SetValue(light_doubleSided, 0, c.doubleSided);
    pb()->SetValue(light_dome_spherical, 0, c.spherical);
    pb()->SetValue(light_texmap, 0, c.textured ? new drivertest::ConstantMap(AColor(0.6f, 0.6f, 0.6f, 1.0f)) : nullptr);
    pb()->SetValue(light_texmap_resolution, 0, 8);
    update();
    double direct = 0.0;
    for (float x : {-c.half, 0.0f, c.half})
      for (float y : {-c.half, 0.0f, c.half}) {
        setHit(Vector(x, y, 0.0f), Vector(0.0f, 0.0f, 1.0f));
        direct += sample().r / 9.0;
      }
    double landed = 0.0;
    int count = 0;
    RayContext* photon = threadData().newContext();
    for (int i = 0; i < c.photons; i++) {
      emitOne(*desc, *photon, static_cast<uint32_t>(i), scale);
      const Vector o = photon->ray.p, d = photon->ray.dir;
      if (!(d.z < 0.0f)) continue;
      const Vector p = o - d * (o.z / d.z);
      if (std::fabs(p.x) > c.half || std::fabs(p.y) > c.half) continue;
      landed += photon->photonColor.r;
      count++;
    }
    photon->releaseContext();
    const double density = landed / (4.0 * c.half * c.half);
    const double expected = c.photons * scale / (2.0 * pi) * direct;
    ASSERT_GT(count, 100) << c.what;
    EXPECT_NEAR(density, expected, expected * 3.0 / std::sqrt(count)) << c.what << ", " << count << " photons";
  }
}

}  // namespace

namespace {

// Shadow rays carry the shading point's change per pixel as seen from the light point.
TEST_F(AreaLightTest, ShadowRaysCarryDirectionDerivatives) {
  pb()->SetValue(light_size0, 0, 0.5f);
  pb()->SetValue(light_size1, 0, 0.5f);
  pb()->SetValue(light_subdivs, 0, 2);
  pb()->SetValue(light_cutoffThreshold, 0, 0.0f);
  shadowtest::Blockers blockers;
  blockers.shader.opacity = CoreColor(0.0f, 0.0f, 0.0f);
  updateWith(blockers, {{-5.0f, -5.0f, 5.0f, 5.0f, 5.0f}});
  context->derivatives.dPdx = Vector(0.1f, 0.0f, 0.0f);
  context->derivatives.dPdy = Vector(0.0f, 0.2f, 0.0f);
  sample();
  ASSERT_EQ(blockers.shader.seen.size(), 4u);
  for (const shadowtest::SeenRay& ray : blockers.shader.seen) {
    EXPECT_NEAR(ray.dDdx.x, -0.1f / 9.98f, 2e-4f);
    EXPECT_NEAR(ray.dDdy.y, -0.2f / 9.98f, 4e-4f);
    EXPECT_EQ(ray.light, static_cast<ObjLightDesc*>(desc.get()));
  }
}

}  // namespace

namespace {

// A skylight portal lights with what its window sees: its light-sample rays, on reaching the
// portal, go on through it as GI rays and bring back what they find beyond, here the GI colour
// where the sky is open and black where an opaque roof above covers it. The light's own colour
// does not enter.
TEST_F(AreaLightTest, APortalLightsWithWhatItsWindowSees) {
  const CoreColor sky(0.6f, 0.3f, 0.15f);
  frame.giColor = sky;
  pb()->SetValue(light_skylightPortal, 0, 1);
  pb()->SetValue(light_size0, 0, 4.0f);
  pb()->SetValue(light_size1, 0, 2.0f);
  pb()->SetValue(light_color, 0, Color(5.0f, 5.0f, 5.0f));
  pb()->SetValue(light_subdivs, 0, 16);
  shadowtest::Blockers roof;
  updateWith(roof, {});
  const double open = lighttest::rectangleFormFactor(-4.0, 4.0, -2.0, 2.0, 10.0);
  CoreColor c = sample();
  EXPECT_NEAR(c.r, sky.r * open, 0.01 * sky.r * open);
  EXPECT_NEAR(c.b, sky.b * open, 0.01 * sky.b * open);

  // The roof at height 15 over x >= 0 hides the half of the window that rays from the origin
  // cross at x >= 0. The rays it meets are the portal's continuations: GI rays from the shading
  // point, no longer shadow rays.
  updateWith(roof, {{0.0f, -20.0f, 20.0f, 20.0f, 15.0f}});
  const double half = lighttest::rectangleFormFactor(-4.0, 0.0, -2.0, 2.0, 10.0);
  c = sample();
  EXPECT_NEAR(c.r, sky.r * half, 0.02 * sky.r * half);
  ASSERT_FALSE(roof.shader.seen.empty());
  for (const shadowtest::SeenRay& ray : roof.shader.seen) {
    EXPECT_EQ(ray.flags, 0x8010u);
    expectNear(ray.origin, Vector(0.0f, 0.0f, desc->shadowBias));
  }

  // A light sample of the portal at depth 50 or more ends there, opaque and black.
  RayContext* ray = threadData().newContext();
  ray->clear(0, KUtils::rayFlagShadow, nullptr, 0);
  ray->ray = KUtils::Ray(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
  ray->hit.point = Vector(0.0f, 0.0f, 10.0f);
  ray->hit.distance = 10.0;
  ray->lightSample = 1;
  ray->setCurrentLight(static_cast<ObjLightDesc*>(desc.get()));
  ray->rayDepth = 50;
  roof.shader.seen.clear();
  desc->shader.shade(*ray);
  EXPECT_EQ(ray->resultColor.r, 0.0f);
  EXPECT_EQ(ray->resultTransparency.r, 0.0f);
  EXPECT_EQ(ray->resultAlpha.r, 1.0f);
  EXPECT_TRUE(roof.shader.seen.empty());
  ray->releaseContext();
}

// With smooth surface shadows the shadow rays leave from the surface's own world point (a
// smoothed or displaced surface answers one off the flat hit), moved by the bias along the normal;
// without, from the hit point.
TEST_F(AreaLightTest, SmoothSurfaceShadowsLeaveFromTheSurfacesWorldPoint) {
  lighttest::SmoothSurface surface(Vector(1.0f, 2.0f, 0.25f));
  pb()->SetValue(light_size0, 0, 4.0f);
  pb()->SetValue(light_size1, 0, 4.0f);
  pb()->SetValue(light_subdivs, 0, 2);
  pb()->SetValue(light_shadowBias, 0, 0.5f);
  context->hit.surfaceData = &surface;
  const struct {
    int smooth;
    Vector origin;
  } cases[] = {{0, Vector(0.0f, 0.0f, 0.5f)}, {1, Vector(1.0f, 2.0f, 0.75f)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.smooth);
    pb()->SetValue(light_smoothSurfaceShadows, 0, c.smooth);
    shadowtest::Blockers glass;
    glass.shader.opacity = CoreColor(0.0f, 0.0f, 0.0f);
    updateWith(glass, {{-20.0f, -20.0f, 20.0f, 20.0f, 5.0f}});
    EXPECT_GT(sample().r, 0.0f);
    ASSERT_EQ(glass.shader.seen.size(), 4u);
    for (const shadowtest::SeenRay& ray : glass.shader.seen) expectNear(ray.origin, c.origin);
  }
  context->hit.surfaceData = nullptr;
}

}  // namespace

namespace {

// A reflection ray sees a light only when the light affects reflections and lights the surface
// it leaves: a light on the instance's exclude list lets the ray pass as if it were not there.
class AreaLightReflections : public drivertest::RenderLightsFixture {};

TEST_F(AreaLightReflections, AReflectionSeesTheLightUnlessItsSurfaceIsLeftOut) {
  auto* light = static_cast<KeloLight*>(GetKeloLightDesc()->Create(FALSE));
  IParamBlock2* pb = light->pblock;
  pb->SetValue(light_multiplier, 0, 1.0f);
  pb->SetValue(light_size0, 0, 4.0f);
  pb->SetValue(light_size1, 0, 2.0f);
  pb->SetValue(light_color, 0, Color(2.0f, 2.0f, 2.0f));
  KRenderLightObj& wrapped = wrapLight(light, "", Point3(0.0f, 0.0f, 10.0f));
  auto& desc = *static_cast<AreaLightDesc*>(wrapped.getDescriptor());
  BareInstance mirror;
  mirror.allocLightLists(1);
  mirror.illumExcluded[0] = &wrapped;
  context->currentInstance = &mirror;
  const struct {
    const char* what;
    int excluded, affectReflections;
    float colour, transparency;
  } cases[] = {
      {"lit", 0, 1, 2.0f, 0.0f},
      {"left out by the instance", 1, 1, 0.0f, 1.0f},
      {"not affecting reflections", 0, 0, 0.0f, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mirror.numIllumExcluded = c.excluded;
    pb->SetValue(light_affect_reflections, 0, c.affectReflections);
    desc.Update(0, Level(), driver.get(), TRUE, TRUE);
    // A mirror ray straight up from the floor meets the light's front; with its single direction
    // the light's weight is 1.
    RayContext* ray =
        context->newSpawnContext(0, CoreColor(1.0f, 1.0f, 1.0f), KUtils::rayFlagReflection, Vector(0.0f, 0.0f, 1.0f));
    ray->ray = KUtils::Ray(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
    ray->hit.point = Vector(0.0f, 0.0f, 10.0f);
    ray->hit.distance = 10.0;
    desc.shader.shade(*ray);
    EXPECT_NEAR(ray->resultColor.r, c.colour, 1e-5f);
    EXPECT_EQ(ray->resultTransparency.r, c.transparency);
    EXPECT_EQ(ray->resultAlpha.r, 1.0f - c.transparency);
    ray->releaseContext();
  }
  context->currentInstance = nullptr;
}

}  // namespace
