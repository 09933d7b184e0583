// The volumes that hold the core's shadow rays: the medium around a shadow ray's origin dims it to
// its end, and a surface that the ray passes takes it into the medium beyond.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "coretestscene.h"
#include "sobrane/kelocontext.h"
#include "sobrane/kelovolume.h"

using namespace coretest;

namespace {

// A fog that lets f^L through over a segment of length L.
class Fog : public KeloVolume {
public:
  explicit Fog(float f) : f(f) {}
  void shade(KeloContext& context) override {
    const float t = std::pow(f, (context.hit.point - context.ray.p).length());
    context.resultColor = Color(0.0f, 0.0f, 0.0f);
    context.resultTransparency = context.resultAlphaTransparency = Color(t, t, t);
    context.resultAlpha = Color(1.0f - t, 1.0f - t, 1.0f - t);
  }
  float getIOR() override { return 1.0f; }
  float getMaxFog() override { return f; }

  float f;
};

// A clear surface that holds a volume behind it.
class ClearShader : public SurfaceShader {
public:
  explicit ClearShader(KeloVolume* volume) : volume(volume) {}
  void shade(KeloContext& context) override {
    context.hit.volume = volume;
    context.resultColor = context.resultAlpha = Color(0.0f, 0.0f, 0.0f);
    context.resultTransparency = context.resultAlphaTransparency = Color(1.0f, 1.0f, 1.0f);
  }
  const char* getName() override { return "clear"; }

private:
  KeloVolume* volume;
};

TEST(ShadowVolumes, DimTheRayAlongItsPathInEachMedium) {
  // From points near the top of the unit sphere, in fog `inside` (around it: `around`), a shadow
  // ray runs 3 units along the normal through a clear plane at z = 2 that holds fog `beyond`. A
  // plane facing away from the sphere is met from its back and left, into the volume around; one
  // facing the sphere is entered, into its own. Without the plane the ray stays in `inside`.
  Fog inside(0.5f), around(0.8f), beyond(0.9f);
  struct Case {
    const char* name;
    bool plane, facingSphere;
    const Fog* after;
  } cases[] = {{"no plane", false, false, &inside},
               {"plane left", true, false, &around},
               {"plane entered", true, true, &beyond}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SphereScene scene(2, 32);
    scene.data.params.options_transpMaxLevels = 10;
    ClearShader clear(&beyond);
    ShadedOwner owner(&clear);
    // Counter-clockwise seen from above, the plane faces +z; the other way round it faces the sphere.
    const float z = 2.0f, far = 300.0f;
    const float ccw[9] = {-100.0f, -100.0f, z, far, -100.0f, z, -100.0f, far, z};
    const float cw[9] = {-100.0f, -100.0f, z, -100.0f, far, z, far, -100.0f, z};
    const float* corners = c.facingSphere ? cw : ccw;
    scene.renderer.scene = [&](RayServerInterface& server) {
      server.addOutsideGenerator(&scene.sphere, nullptr, server.newId());
      if (c.plane) server.addStaticTriangle(&owner, server.newId(), corners);
    };
    std::atomic<int> traced{0}, wrong{0};
    scene.shader.onShade = [&](KeloContext& context) {
      // The sphere knows no skip id: the ray starts just off it.
      const Vector n = context.hit.normal, p = context.hit.point + n * 1e-3f;
      if (n.z < 0.9f || (context.rayFlags & rayFlagShadow)) return;
      KeloContext* shadow = context.newSpawnContext(0, Color(1.0f, 1.0f, 1.0f), rayFlagShadow, n);
      shadow->volume = &inside;
      shadow->outerVolume = &around;
      shadow->setRay(context.sampleX, context.sampleY, Ray(p, n * 3.0f), context.time, 0.0, 1.0, nullptr,
                     shadow->weight);
      shadow->traceCurrentRay();
      const float toPlane = (z - p.z) / n.z;
      const float expected = c.plane ? std::pow(inside.f, toPlane) * std::pow(c.after->f, 3.0f - toPlane)
                                     : std::pow(inside.f, 3.0f);
      if (std::fabs(shadow->resultTransparency.r - expected) > 1e-4f ||
          std::fabs(shadow->resultAlpha.r - (1.0f - expected)) > 1e-4f)
        wrong++;
      shadow->releaseContext();
      traced++;
    };
    scene.renderFrame();
    EXPECT_GT(traced, 20);
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
