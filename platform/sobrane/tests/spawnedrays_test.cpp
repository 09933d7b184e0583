// Rays that leave a hit: they start clear of the surfaces that meet at the hit point.
#include <gtest/gtest.h>

#include <atomic>

#include "coretestscene.h"
#include "sobrane/kelocontext.h"

using namespace coretest;

namespace {

// Keeps how far the ray travelled to its hit.
class DistanceShader : public SurfaceShader {
public:
  void shade(KeloContext& context) override {
    if (context.rayDepth > 0) (context.hit.distance < 1e-3 ? near : far)++;
    context.resultColor = context.resultAlpha = Color(1.0f, 1.0f, 1.0f);
    context.resultTransparency = context.resultAlphaTransparency = Color(0.0f, 0.0f, 0.0f);
  }
  const char* getName() override { return "distance"; }

  std::atomic<int> near{0}, far{0};
};

TEST(SpawnedRays, PassSurfacesWithinRoundingDistanceOfTheHitTheyLeave) {
  // Inside the unit sphere, a shell 2e-7 smaller: what a ray leaving the sphere inwards meets at
  // the distance of rounding error, as it meets the next triangle at an edge of a mesh. The ray
  // goes on to the shell's far side instead.
  SphereScene scene(2, 32);
  DistanceShader shell;
  Sphere inner(Vector(0.0f, 0.0f, 0.0f), 1.0f - 2e-7f, &shell);
  scene.renderer.scene = [&](RayServerInterface& server) {
    server.addOutsideGenerator(&scene.sphere, nullptr, server.newId());
    server.addOutsideGenerator(&inner, nullptr, server.newId());
  };
  std::atomic<int> spawned{0};
  scene.shader.onShade = [&](KeloContext& context) {
    if (context.rayDepth > 0) return;
    KeloContext* ray = context.newSpawnContext(0, Color(1.0f, 1.0f, 1.0f), rayFlagRefraction, -context.hit.normal);
    ray->traceUnitDir(-context.hit.normal, 0.0, 1e18);
    ray->releaseContext();
    spawned++;
  };
  scene.renderFrame();
  EXPECT_GT(spawned, 300);
  EXPECT_EQ(shell.near, 0);
  EXPECT_EQ(shell.far, spawned);
}

}  // namespace
