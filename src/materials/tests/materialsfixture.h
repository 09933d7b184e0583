// What the materials' tests share: a driver in a one-thread sequence whose background is white (a
// uniform environment of 1 for every traced ray, the scene being empty), a hit on the plane z = 0
// at the origin, contexts spawned from it, and the BRDF variants made whole for tests.
#pragma once

#include "driver/raycontext.h"
#include "driver/tests/drivertestdoubles.h"
#include "materials/mtlbrdf.h"

#include <vector>

namespace materialstest {

using CoreColor = KUtils::Color;
using KUtils::Vector;

constexpr CoreColor white(1.0f, 1.0f, 1.0f);
constexpr CoreColor black(0.0f, 0.0f, 0.0f);

// Records the spawned ray behind each environment lookup and answers one colour.
class RayProbe : public Texmap {
public:
  struct Ray {
    unsigned flags;
    float density;
    float ior;
    int spawnMark;
    Vector direction;
    Vector dDdx;
  };
  AColor colour{1.0f, 1.0f, 1.0f, 1.0f};
  std::vector<Ray> rays;

  AColor EvalColor(ShadeContext& sc) override {
    const auto& ray = static_cast<const RayContext&>(*static_cast<RayContext&>(sc).parent);
    rays.push_back({ray.rayFlags, ray.sampleDensity, ray.ior, ray.spawnMark, ray.ray.dir, ray.derivatives.dDdx});
    return colour;
  }
};

// A unit view direction that meets the plane z = 0 at degrees from its normal, coming down in
// the x-z plane (0: straight down).
Vector viewAtAngle(float degrees);

class MaterialsFixture : public drivertest::DriverFixture {
protected:
  void SetUp() override;
  void TearDown() override;
  // The context's ray comes along unit view to a hit at the origin with these normals.
  void setHit(const Vector& view, const Vector& normal, const Vector& geomNormal);
  // A context spawned from the hit, as a lobe's rays are; released by TearDown.
  RayContext& spawn();

  RayContext* spawned = nullptr;
};

// A variant whose shading result traces nothing, for tests of the set-up and light evaluation.
template <class Variant>
class TestBRDF final : public Variant {
public:
  void shade(KUtils::KeloContext&, int) override {}
};

}  // namespace materialstest
