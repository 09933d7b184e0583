// What the area light's tests share: the descriptor of a new light node at height 10 (multiplier
// 1) in a driver of its own, its geometry in the ray server, and a shading point under it whose
// direct light a white Lambert surface takes.
#pragma once

#include "driver/diffusebsdf.h"
#include "driver/tests/drivertestdoubles.h"
#include "host/classdesc.h"
#include "host/paramblock.h"
#include "lights/arealightdesc.h"
#include "lights/kelolight.h"
#include "sobrane/raycaster.h"

#include <gtest/gtest.h>

#include <memory>

namespace lighttest {

class Level : public RendContext {
public:
  Color GlobalLightLevel() const override { return Color(1.0f, 1.0f, 1.0f); }
};

struct LightDeleter {
  void operator()(KeloLight* light) const { light->DeleteThis(); }
};

inline void expectNear(const KUtils::Vector& a, const KUtils::Vector& b, float tolerance = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

class AreaLightFixture : public drivertest::DriverFixture {
protected:
  void SetUp() override {
    DriverFixture::SetUp();
    light.reset(static_cast<KeloLight*>(GetKeloLightDesc()->Create(FALSE)));
    node.SetNodeTM(0, TransMatrix(Point3(0.0f, 0.0f, 10.0f)));
    desc.reset(new AreaLightDesc(&node, light.get()));
    pb()->SetValue(light_multiplier, 0, 1.0f);
    setHit(KUtils::Vector(0.0f, 0.0f, 0.0f), KUtils::Vector(0.0f, 0.0f, 1.0f));
  }
  void TearDown() override {
    desc.reset();
    light.reset();
    DriverFixture::TearDown();
  }

  IParamBlock2* pb() { return light->pblock; }
  // Update at frame time, then the light's geometry in a freshly built ray server.
  void update() {
    desc->Update(0, Level(), driver.get(), TRUE, TRUE);
    KUtils::RayServerInterface* server = data.rayServer;
    server->freeAll();
    desc->sampler.compileGeometry(static_cast<KUtils::KeloCore*>(driver.get()));
    server->build(1, nullptr, nullptr, nullptr);
  }
  void setHit(const KUtils::Vector& point, const KUtils::Vector& normal) {
    context->ray = KUtils::Ray(point + KUtils::Vector(0.0f, 0.0f, 1.0f), KUtils::Vector(0.0f, 0.0f, -1.0f));
    context->hitFound = 1;
    context->hit.point = point;
    context->hit.normal = normal;
    context->hit.geomNormal = normal;
    context->hit.distance = 1.0;
    context->hitId = 0;
    context->hitOwner = nullptr;
  }
  // The light at the hit through bsdf, by default a white Lambert surface.
  KUtils::Color sample(KUtils::BSDFSampler* bsdf = nullptr, KUtils::IrradianceSample* record = nullptr) {
    DiffuseBSDF white(*context);
    KUtils::Color out;
    return desc->sampler.sampleDirectLight(out, *context, bsdf ? bsdf : &white, record);
  }

  std::unique_ptr<KeloLight, LightDeleter> light;
  INode node{"area"};
  std::unique_ptr<AreaLightDesc> desc;
};

}  // namespace lighttest
