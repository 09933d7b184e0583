// The area light's photons in a driver of its own: the numbers they draw, the ray and power they
// leave with, their distributions, where they land against the light's own direct light, and the
// road from the driver's photon emitters.
#include "lights/arealightdesc.h"

#include "arealightfixture.h"
#include "driver/renderlighthelper.h"
#include "host/iload.h"
#include "sobrane/qmcsampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>

namespace {

using KUtils::Vector;
using CoreColor = KUtils::Color;

constexpr float pi = std::numbers::pi_v<float>;

using lighttest::expectNear;

// Bright towards +X and dim elsewhere, so that the importance tree has something to find.
class SkyMap final : public drivertest::ConstantMap {
public:
  SkyMap() : ConstantMap(AColor(0.0f, 0.0f, 0.0f, 1.0f)) {}
  AColor EvalColor(ShadeContext& sc) override {
    const float x = std::max(0.0f, sc.V().x);
    const float k = 0.2f + 6.0f * x * x * x;
    return AColor(k, 0.5f * k, 0.3f, 1.0f);
  }
};

// What the photons of one run did.
struct PhotonStats {
  int count = 0;
  double cosine = 0.0;  // sum of cos θ against the emitting side
  int steep = 0;        // photons with cos θ ≥ √0.5
  void add(float c) {
    count++;
    cosine += c;
    if (c >= std::sqrt(0.5f)) steep++;
  }
  double meanCosine() const { return count ? cosine / count : 0.0; }
  double steepShare() const { return count ? double(steep) / count : 0.0; }
};

class AreaLightPhotons : public lighttest::AreaLightFixture {
protected:
  void SetUp() override {
    AreaLightFixture::SetUp();
    useLight(static_cast<KeloLight*>(GetKeloLightDesc()->Create(FALSE)));
  }

  // A new light of a 8 x 4 plane at height 10, colour (1, 0.5, 2).
  void useLight(KeloLight* made) {
    desc.reset();
    light.reset(made);
    node.SetNodeTM(0, TransMatrix(Point3(0.0f, 0.0f, 10.0f)));
    desc.reset(new AreaLightDesc(&node, light.get()));
    pb()->SetValue(light_multiplier, 0, 1.0f);
    pb()->SetValue(light_size0, 0, 4.0f);
    pb()->SetValue(light_size1, 0, 2.0f);
    pb()->SetValue(light_color, 0, Color(1.0f, 0.5f, 2.0f));
  }
  // A light as an old file has it: emission along +Z.
  void useOldLight() {
    auto* old = static_cast<KeloLight*>(GetKeloLightDesc()->Create(FALSE));
    ILoad iload(nullptr, 0);
    old->Load(&iload);
    iload.runPostLoadCallbacks();
    useLight(old);
  }
  // Photon i of the context's point set.
  float emit(int i, float c = 1.0f) {
    context->qmcIndex = static_cast<uint32_t>(i);
    context->qmcDimension = 0;
    return desc->sampler.emitPhoton(*context, c);
  }
  // The light's direct value at p for a white surface facing n.
  CoreColor direct(const Vector& p, const Vector& n) {
    setHit(p, n);
    context->time = 0.0f;
    return sample();
  }
};

bool finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Which number goes where: u1, u2, the type's two, then the time only with motion blur; and the
// ray, power and shadow light that the context is left with.
TEST_F(AreaLightPhotons, DrawOrderRayAndPower) {
  for (const int blur : {0, 1}) {
    for (const int type : {int(lightPlane), int(lightSphere), int(lightDome)}) {
      SCOPED_TRACE(testing::Message() << "type " << type << ", motion blur " << blur);
      node.SetNodeTM(160, TransMatrix(Point3(8.0f, 0.0f, 10.0f)));
      data.params.moblur_on = blur;
      data.params.moblur_geomSamples = 2;
      frame.shutterStart = 0.0;
      frame.shutterEnd = 160.0;
      pb()->SetValue(light_type, 0, type);
      pb()->SetValue(light_size0, 0, 3.0f);
      pb()->SetValue(light_dome_targetRadius, 0, 5.0f);
      pb()->SetValue(light_dome_emitRadius, 0, 50.0f);
      update();
      context->derivatives.dDdx = Vector(1.0f, 0.0f, 0.0f);
      context->sampleX = 3.0;
      context->rayMin = 2.0;
      context->weight = CoreColor(0.5f, 0.5f, 0.5f);
      context->setCurrentLight(nullptr);
      const float returned = emit(5, 3.0f);

      float q[5];
      for (int k = 0; k < 5; k++) q[k] = KUtils::qmcValue(5, k, context->qmcSeed);
      EXPECT_EQ(context->qmcDimension, 4 + blur);
      const float tau = blur ? q[4] : 0.0f;
      EXPECT_FLOAT_EQ(context->time, tau);
      EXPECT_EQ(context->sampleX, 0.0);
      EXPECT_EQ(context->sampleY, 0.0);
      EXPECT_EQ(context->rayMin, 0.0);
      EXPECT_EQ(context->rayMax, 1e18);
      expectNear(context->derivatives.dDdx, Vector(0.0f, 0.0f, 0.0f), 0.0f);
      EXPECT_EQ(context->weight.r, 1.0f);
      EXPECT_EQ(context->getCurrentLight(), static_cast<ObjLightDesc*>(desc.get()));
      EXPECT_EQ(returned, context->photonColor.r);
      EXPECT_NEAR(context->ray.dir.length(), 1.0f, 1e-5f);

      const AreaLightSample s = desc->prepareSample(tau);
      const Vector p = context->ray.p, d = context->ray.dir;
      if (type == lightPlane) {
        expectNear(p, s.corner[0] + (s.corner[1] - s.corner[0]) * q[0] + (s.corner[3] - s.corner[0]) * q[1], 1e-4f);
        EXPECT_NEAR(d * s.normal, std::sqrt(q[2]), 1e-5f);
        // Built on the axes as they are, then reversed whole for a new light.
        EXPECT_NEAR(d.x, -std::cos(2.0f * pi * q[3]) * std::sqrt(1.0f - q[2]), 1e-5f);
        EXPECT_NEAR(d.y, -std::sin(2.0f * pi * q[3]) * std::sqrt(1.0f - q[2]), 1e-5f);
        EXPECT_NEAR(context->photonColor.b, 2.0f * 2.0f * 3.0f * 2.0f / pi * 3.0f, 1e-4f);
      } else if (type == lightSphere) {
        const float z = 1.0f - 2.0f * q[0];
        const Vector n(std::sqrt(1.0f - z * z) * std::cos(2.0f * pi * q[1]),
                       std::sqrt(1.0f - z * z) * std::sin(2.0f * pi * q[1]), z);
        expectNear(p, s.centre + n * 3.0f, 1e-4f);
        EXPECT_NEAR(d * n, std::sqrt(q[2]), 1e-5f);
        EXPECT_NEAR(context->photonColor.b, 2.0f * 2.0f * 9.0f * 3.0f, 1e-3f);
      } else {
        const Vector D = desc->domeDirection(q[0], q[1]);
        expectNear(d, -D, 1e-4f);
        // Through a point of the disc around the light's position (of time sample 0).
        const Vector through = p - D * 50.0f - desc->samples[0].translation;
        EXPECT_NEAR(through.length(), 5.0f * std::sqrt(q[2]), 1e-3f);
        EXPECT_NEAR(through * D, 0.0f, 1e-3f);
        EXPECT_NEAR(context->photonColor.b, 2.0f * 25.0f * 3.0f, 1e-3f);
      }
    }
  }
  // Another type emits nothing: no power, and the context's ray stays as it was.
  data.params.moblur_on = 0;
  update();
  desc->type = 3;
  context->ray = KUtils::Ray(Vector(1.0f, 2.0f, 3.0f), Vector(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(emit(1), 0.0f);
  expectNear(context->ray.p, Vector(1.0f, 2.0f, 3.0f), 0.0f);
}

// Origins uniform on the rectangle, cosine-distributed unit directions about the emitting side:
// mean cos θ 2/3, half of them within 45 degrees of the normal. A double-sided plane gives each
// side the full distribution and twice the power.
TEST_F(AreaLightPhotons, PlaneEmitsACosineDistributionFromItsRectangle) {
  struct Case {
    const char* what;
    bool old, doubleSided, scaled;
  } cases[] = {
      {"single-sided, new", false, false, false},
      {"double-sided", false, true, false},
      {"single-sided, old file", true, false, false},
      {"scaled node", false, false, true},
  };
  constexpr int n = 4096;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.old)
      useOldLight();
    else
      useLight(static_cast<KeloLight*>(GetKeloLightDesc()->Create(FALSE)));
    if (c.scaled) node.SetNodeTM(0, ScaleMatrix(Point3(3.0f, 3.0f, 3.0f)) * TransMatrix(Point3(0.0f, 0.0f, 10.0f)));
    pb()->SetValue(light_doubleSided, 0, c.doubleSided ? 1 : 0);
    update();
    const AreaLightSample& s = desc->samples[0];
    const Vector front = c.old ? Vector(0.0f, 0.0f, 1.0f) : Vector(0.0f, 0.0f, -1.0f);
    PhotonStats sides[2];  // the emitting side, the other
    double sumX = 0.0, sumAbsY = 0.0;
    for (int i = 0; i < n; i++) {
      emit(i, 2.0f);
      const Vector d = context->ray.dir;
      ASSERT_NEAR(d.length(), 1.0f, 1e-5f);
      const Vector local = s.toLocal(context->ray.p);
      ASSERT_LE(std::fabs(local.x), 4.0f + 1e-4f);
      ASSERT_LE(std::fabs(local.y), 2.0f + 1e-4f);
      ASSERT_NEAR(local.z, 0.0f, 1e-4f);
      sumX += local.x / 4.0f;
      sumAbsY += std::fabs(local.y) / 2.0f;
      const float cosine = d * front;
      if (cosine >= 0.0f)
        sides[0].add(cosine);
      else
        sides[1].add(-cosine);
    }
    EXPECT_NEAR(sumX / n, 0.0, 0.01);
    EXPECT_NEAR(sumAbsY / n, 0.5, 0.01);
    const int sideCount = c.doubleSided ? 2 : 1;
    if (!c.doubleSided) {
      EXPECT_EQ(sides[1].count, 0);
    }
    for (int k = 0; k < sideCount; k++) {
      SCOPED_TRACE(k);
      EXPECT_NEAR(sides[k].count, n / sideCount, 2);
      EXPECT_NEAR(sides[k].meanCosine(), 2.0 / 3.0, 0.01);
      EXPECT_NEAR(sides[k].steepShare(), 0.5, 0.02);
    }
    EXPECT_NEAR(context->photonColor.b, 2.0f * 2.0f * 4.0f * 2.0f / pi * 2.0f * sideCount, 1e-3f);
  }
}

// A skylight portal's photons carry what GI sees of the environment looking back out through the
// portal from their start, along -d.
TEST_F(AreaLightPhotons, PortalTakesTheGIEnvironmentBehindThePhoton) {
  pb()->SetValue(light_skylightPortal, 0, 1);
  update();
  SkyMap sky;
  data.giEnvironment = &sky;
  const float factor = 2.0f * 4.0f * 2.0f / pi * 0.5f;
  for (int i = 0; i < 64; i++) {
    emit(i, 0.5f);
    const Vector back = -context->ray.dir;
    const float x = std::max(0.0f, back.x), k = 0.2f + 6.0f * x * x * x;
    ASSERT_NEAR(context->photonColor.r, k * factor, 1e-4f);
    ASSERT_NEAR(context->photonColor.b, 0.3f * factor, 1e-5f);
  }
  // Without a GI map, the GI colour.
  data.giEnvironment = nullptr;
  frame.giColor = CoreColor(0.25f, 0.0f, 0.0f);
  emit(3, 0.5f);
  EXPECT_NEAR(context->photonColor.r, 0.25f * factor, 1e-6f);
  EXPECT_EQ(context->photonColor.b, 0.0f);
}

TEST_F(AreaLightPhotons, SphereAndDomeDistributions) {
  constexpr int n = 4096;
  pb()->SetValue(light_type, 0, int(lightSphere));
  pb()->SetValue(light_size0, 0, 3.0f);
  update();
  PhotonStats stats;
  Vector sum(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < n; i++) {
    emit(i, 2.0f);
    const Vector out = context->ray.p - Vector(0.0f, 0.0f, 10.0f);
    ASSERT_NEAR(out.length(), 3.0f, 1e-4f);
    sum += out;
    const float cosine = context->ray.dir * (out / 3.0f);
    ASSERT_GE(cosine, 0.0f);
    stats.add(cosine);
  }
  expectNear(sum / n, Vector(0.0f, 0.0f, 0.0f), 0.03f);
  EXPECT_NEAR(stats.meanCosine(), 2.0 / 3.0, 0.01);
  EXPECT_NEAR(context->photonColor.b, 2.0f * 2.0f * 9.0f * 2.0f, 1e-3f);

  // Uniform over the hemisphere or the sphere; each photon from emitRadius along D through a
  // point of the target disc. A scaled node neither lengthens nor bends the directions.
  pb()->SetValue(light_type, 0, int(lightDome));
  pb()->SetValue(light_dome_targetRadius, 0, 5.0f);
  pb()->SetValue(light_dome_emitRadius, 0, 50.0f);
  node.SetNodeTM(0, ScaleMatrix(Point3(3.0f, 3.0f, 3.0f)) * TransMatrix(Point3(0.0f, 0.0f, 10.0f)));
  for (const int spherical : {0, 1}) {
    SCOPED_TRACE(spherical);
    pb()->SetValue(light_dome_spherical, 0, spherical);
    update();
    double sumZ = 0.0, sumRadius2 = 0.0;
    float lowest = 1.0f;
    for (int i = 0; i < n; i++) {
      emit(i, 2.0f);
      const Vector D = -context->ray.dir;
      ASSERT_NEAR(D.length(), 1.0f, 1e-5f);
      const Vector through = context->ray.p - D * 50.0f - Vector(0.0f, 0.0f, 10.0f);
      ASSERT_LE(through.length(), 5.0f + 1e-3f);
      ASSERT_NEAR(through * D, 0.0f, 1e-3f);
      sumRadius2 += through.lengthSqr();
      sumZ += D.z;
      lowest = std::min(lowest, D.z);
    }
    EXPECT_NEAR(sumZ / n, spherical ? 0.0 : 0.5, 0.01);
    EXPECT_NEAR(sumRadius2 / n, 25.0 / 2.0, 0.2) << "uniform on the disc";
    if (spherical)
      EXPECT_LT(lowest, -0.99f);
    else
      EXPECT_GE(lowest, 0.0f);
    // The plain dome carries the range r_d, as the textured one does.
    EXPECT_NEAR(context->photonColor.b, 2.0f * 25.0f * 2.0f * (spherical ? 2.0f : 1.0f), 1e-3f);
  }
}

// Photons of one light land on a floor with a power per unit area of N c / 2π times the light's
// direct value there, the same constant for every type.
TEST_F(AreaLightPhotons, LandingPowerFollowsTheDirectLight) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    float floorZ, facing;  // the floor's height and the side whose light is binned
  };
  auto dome = [this](bool spherical, bool textured) {
    return [this, spherical, textured]() {
      node.SetNodeTM(0, TransMatrix(Point3(0.0f, 0.0f, 0.0f)));
      pb()->SetValue(light_type, 0, int(lightDome));
      pb()->SetValue(light_dome_targetRadius, 0, 10.0f);
      pb()->SetValue(light_dome_spherical, 0, spherical ? 1 : 0);
      if (textured) {
        pb()->SetValue(light_texmap, 0, new SkyMap);
        pb()->SetValue(light_texmap_resolution, 0, 16);
      }
    };
  };
  const Case cases[] = {
      {"plane", [] {}, 0.0f, 1.0f},
      {"double-sided plane, front", [this] { pb()->SetValue(light_doubleSided, 0, 1); }, 0.0f, 1.0f},
      {"double-sided plane, back", [this] { pb()->SetValue(light_doubleSided, 0, 1); }, 20.0f, -1.0f},
      {"plane of an old file", [this] { useOldLight(); }, 20.0f, -1.0f},
      {"sphere",
       [this] {
         pb()->SetValue(light_type, 0, int(lightSphere));
         pb()->SetValue(light_size0, 0, 3.0f);
       },
       0.0f, 1.0f},
      {"dome", dome(false, false), 0.0f, 1.0f},
      {"spherical dome", dome(true, false), 0.0f, 1.0f},
      {"textured dome", dome(false, true), 0.0f, 1.0f},
      {"textured spherical dome", dome(true, true), 0.0f, 1.0f},
  };
  constexpr int n = 1 << 17;
  constexpr float c = 0.25f, bin = 2.0f;
  const double expected = n * c / (2.0 * pi);
  const float bins[][2] = {{0.0f, 0.0f}, {4.0f, 3.0f}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    useLight(static_cast<KeloLight*>(GetKeloLightDesc()->Create(FALSE)));
    k.setup();
    pb()->SetValue(light_subdivs, 0, 24);
    update();
    double power[2] = {0.0, 0.0};
    for (int i = 0; i < n; i++) {
      emit(i, c);
      const Vector p = context->ray.p, d = context->ray.dir;
      if (!(d.z * k.facing < 0.0f)) continue;
      const float t = (k.floorZ - p.z) / d.z;
      if (!(t > 0.0f)) continue;
      const Vector hit = p + d * t;
      for (int b = 0; b < 2; b++)
        if (std::fabs(hit.x - bins[b][0]) < 0.5f * bin && std::fabs(hit.y - bins[b][1]) < 0.5f * bin)
          power[b] += context->photonColor.r;
    }
    for (int b = 0; b < 2; b++) {
      SCOPED_TRACE(b);
      // The direct value averaged over the bin's nine cells.
      double e = 0.0;
      for (int i = -1; i <= 1; i++)
        for (int j = -1; j <= 1; j++)
          e += direct(Vector(bins[b][0] + i * bin / 3.0f, bins[b][1] + j * bin / 3.0f, k.floorZ),
                      Vector(0.0f, 0.0f, k.facing)).r / 9.0;
      ASSERT_GT(e, 0.0);
      EXPECT_NEAR(power[b] / (bin * bin) / e / expected, 1.0, 0.04);
    }
  }
}

// A plane or sphere without area, in units whose scale is then 0, emits no power and no NaN.
TEST_F(AreaLightPhotons, LightWithoutAreaEmitsNothing) {
  pb()->SetValue(light_normalizeColor, 0, int(unitsLuminousPower));
  for (const int type : {int(lightPlane), int(lightSphere)}) {
    SCOPED_TRACE(type);
    pb()->SetValue(light_type, 0, type);
    pb()->SetValue(light_size0, 0, 0.0f);
    update();
    for (int i = 0; i < 16; i++) {
      emit(i);
      EXPECT_EQ(context->photonColor.r, 0.0f);
      EXPECT_EQ(context->photonColor.b, 0.0f);
      EXPECT_TRUE(finite(context->ray.p));
      EXPECT_NEAR(context->ray.dir.length(), 1.0f, 1e-5f);
    }
  }
}

// The driver's diffuse photon emitter picks the light by index range and hands it
// c = its diffuse multiplier x total / subdivs².
class AreaLightPhotonsThroughTheDriver : public drivertest::RenderLightsFixture {
protected:
  // A new 8 x 4 plane light at height, appended to the driver's lights.
  void addLight(float height, const std::string& props) {
    auto* light = static_cast<KeloLight*>(GetKeloLightDesc()->Create(FALSE));
    light->pblock->SetValue(light_multiplier, 0, 1.0f);
    light->pblock->SetValue(light_size0, 0, 4.0f);
    light->pblock->SetValue(light_size1, 0, 2.0f);
    KRenderLightObj* made = &wrapLight(light, props, Point3(0.0f, 0.0f, height));
    driver->renderLights.Append(1, &made);
  }
};

TEST_F(AreaLightPhotonsThroughTheDriver, IndexRangeAndWeightReachTheLight) {
  addLight(10.0f, "Kelo_Diffuse_Subdivs = 10\r\nKelo_Diffuse_Multipier = 2.0\r\n");
  addLight(30.0f, "Kelo_Diffuse_Subdivs = 20\r\nKelo_Diffuse_Multipier = 0.5\r\n");
  RenderLightHelper helper;
  helper.setRenderer(driver.get());
  auto* emitter = static_cast<RenderLightHelper::PhotonEmitter*>(helper.findInterface(RenderLightHelper::diffusePhotonsId));
  ASSERT_NE(emitter, nullptr);
  ASSERT_EQ(emitter->getTotalWeight(), 500);
  context->rayFlags = 0x400;  // a diffuse photon
  const float plane = 2.0f * 4.0f * 2.0f / pi;
  struct Case {
    int index;
    float height, c;  // the light's height; multiplier x total / subdivs²
  } cases[] = {{0, 10.0f, 2.0f * 5.0f}, {99, 10.0f, 2.0f * 5.0f}, {100, 30.0f, 0.5f * 1.25f}, {499, 30.0f, 0.5f * 1.25f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    context->qmcDimension = 0;
    EXPECT_NEAR(emitter->emitPhoton(*context, c.index), plane * c.c, 1e-4f);
    EXPECT_NEAR(context->photonColor.g, plane * c.c, 1e-4f);
    EXPECT_NEAR(context->ray.p.z, c.height, 1e-4f);
    EXPECT_LT(context->ray.dir.z, 0.0f);
  }
  context->photonColor = CoreColor(0.0f, 0.0f, 0.0f);
  EXPECT_EQ(emitter->emitPhoton(*context, 500), 0.0f);
}

}  // namespace
