/*
 * Checks a sampler that reads displacement heights from a texture map, or from noise when it has
 * none. A probe map records the shading context it is handed, so the map test can read back the
 * wrapped coordinates and the filter settings after evaluate() returns.
 */
#include "displacement/displacementtexsampler.h"

#include <gtest/gtest.h>

#include "host/mtl.h"
#include "host/noise.h"
#include "host/shadecontext.h"

namespace {

// Answers a value outside [0, 1] and records the context's coordinates and filtering.
class ProbeMap : public Texmap {
public:
  Point3 uvw, duvw;
  BOOL filtering = -1;
  AColor EvalColor(ShadeContext& sc) override {
    uvw = sc.UVW(1);
    duvw = sc.DUVW(1);
    filtering = sc.filterMaps;
    return AColor(3.0f, 3.0f, 3.0f, 1.0f);
  }
};

}  // namespace

TEST(DisplacementTexSampler, WrapsIntoTheTileAndLeavesTheMapUnclamped) {
  ProbeMap map;
  DisplacementTexSampler sampler;
  sampler.texmap = &map;
  sampler.filterMap = 0;
  sampler.filterBlur = 0.25f;
  EXPECT_EQ(sampler.evaluate(2.25f, -0.75f), 3.0f);
  EXPECT_FLOAT_EQ(map.uvw.x, 0.25f);
  EXPECT_FLOAT_EQ(map.uvw.y, 0.25f);
  EXPECT_EQ(map.uvw.z, 0.0f);
  EXPECT_EQ(map.duvw.x, 0.25f);
  EXPECT_EQ(map.filtering, 0);
}

TEST(DisplacementTexSampler, WithoutAMapIsClampedNoise) {
  DisplacementTexSampler sampler;
  bool below = false, inside = false;
  for (int i = 0; i < 200; i++) {
    const float u = 0.0137f * i, v = 0.0071f * i;
    // The noise takes u and v unwrapped: from i = 73 on, u is above 1 and still goes in as 100 *
    // u.
    const float raw = noise3(Point3(100.0f * u, 100.0f * v, 0.0f));
    const float value = sampler.evaluate(u, v);
    EXPECT_EQ(value, raw < 0.0f ? 0.0f : raw > 1.0f ? 1.0f : raw) << i;
    below |= raw < 0.0f;
    inside |= raw > 0.0f && raw < 1.0f;
  }
  EXPECT_TRUE(below);
  EXPECT_TRUE(inside);
}
