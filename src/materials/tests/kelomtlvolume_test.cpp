// The main material's interior volume over a segment from the context's ray origin to its hit:
// fog alone, and the one scattering event of translucent refraction rays. Every traced ray misses
// and sees 1.
#include "materials/kelomtlvolume.h"

#include "host/paramblock.h"
#include "materials/kelomtl.h"
#include "materials/kelomtlparams.h"
#include "materials/materialrayflags.h"
#include "materials/tests/kelomtltesting.h"
#include "materialsfixture.h"
#include "sobrane/testing/expectnear.h"

#include <gtest/gtest.h>

#include <cmath>

namespace materialstest {
namespace {

using namespace kelomtl;

class KeloMtlVolumeTest : public MaterialsFixture {
protected:
  template <class T>
  void set(ParamID param, T value) {
    mtl->GetParamBlockByID(basicBlockId)->SetValue(param, 0, value);
    Interval valid = FOREVER;
    mtl->Update(0, valid);
  }
  // The volume's result over a segment of the given length.
  KUtils::KeloVolume &shadeSegment(float length, unsigned flags = 0) {
    setHit(Vector(0.0f, 0.0f, -1.0f), Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, 1.0f));
    context->ray.p = Vector(0.0f, 0.0f, length);
    context->rayFlags = flags;
    KUtils::KeloVolume *volume = mtl->getVolume(*context);
    EXPECT_NE(volume, nullptr);
    volume->shade(*context);
    return *volume;
  }

  kelomtltest::MaterialPtr mtl = kelomtltest::newMaterial();
};

TEST_F(KeloMtlVolumeTest, AnswersNoneWithoutFogAtIORAndItsIORAndMaxFog) {
  set(refraction_ior, 1.0f);
  EXPECT_EQ(mtl->getVolume(*context), nullptr);
  set(refraction_ior, 1.5f);
  set(refraction_fogColor, Color(0.5f, 0.25f, 0.75f));
  KUtils::KeloVolume *volume = mtl->getVolume(*context);
  ASSERT_NE(volume, nullptr);
  EXPECT_FLOAT_EQ(volume->getIOR(), 1.5f);
  EXPECT_FLOAT_EQ(volume->getMaxFog(), 0.75f);
}

// Transmittance fog^(multiplier · L^e) with e = 1 at bias 0 and 0.5 at bias 1.
TEST_F(KeloMtlVolumeTest, FogAttenuatesBySegmentLength) {
  struct Case {
    float fog, multiplier, bias, length, expected;
  } cases[] = {
      {1.0f, 1.0f, 0.0f, 1e6f, 1.0f},  {0.5f, 1.0f, 0.0f, 2.0f, 0.25f}, {0.5f, 2.0f, 0.0f, 2.0f, 0.0625f},
      {0.5f, 1.0f, 1.0f, 4.0f, 0.25f}, {0.5f, 1.0f, 0.0f, 0.0f, 1.0f},
  };
  for (const Case &c : cases) {
    set(refraction_fogColor, Color(c.fog, c.fog, 1.0f));
    set(refraction_fogMult, c.multiplier);
    set(refraction_fogBias, c.bias);
    shadeSegment(c.length);
    expectNearColor(context->resultTransparency, CoreColor(c.expected, c.expected, 1.0f));
    expectNearColor(context->resultAlphaTransparency, CoreColor(c.expected, c.expected, 1.0f));
    expectNearColor(context->resultAlpha, CoreColor(1.0f - c.expected, 1.0f - c.expected, 0.0f));
    expectNearColor(context->resultColor, black);
  }
  // Translucent materials use the fog alone for shadow rays and rays that do not enter them.
  set(translucency_on, 1);
  shadeSegment(2.0f, materialrays::shadowRay | materialrays::translucentRefraction);
  expectNearColor(context->resultTransparency, CoreColor(0.25f, 0.25f, 1.0f));
  shadeSegment(2.0f);
  expectNearColor(context->resultTransparency, CoreColor(0.25f, 0.25f, 1.0f));
}

TEST_F(KeloMtlVolumeTest, TranslucentSegmentsAreClearAbsorbedUnscatteredOrScattered) {
  set(translucency_on, 1);
  set(translucency_multiplier, 0.5f);
  // A white fog is clear.
  shadeSegment(5.0f, materialrays::translucentRefraction);
  expectNearColor(context->resultTransparency, white);
  expectNearColor(context->resultColor, black);

  set(refraction_fogColor, Color(0.5f, 0.5f, 0.5f));
  // Beyond the thickness the light is absorbed.
  set(translucency_thickness, 0.0f);
  shadeSegment(1e30f, materialrays::translucentRefraction);
  expectNearColor(context->resultTransparency, black);
  expectNearColor(context->resultAlpha, white);
  expectNearColor(context->resultColor, black);
  // Beyond the segment the ray passes unscattered through the fog.
  set(translucency_thickness, 1000.0f);
  shadeSegment(1e-6f, materialrays::translucentRefraction);
  expectNearColor(context->resultTransparency, white, 1e-5f);
  // A black fog scatters at the segment's start with the multiplier as attenuation, never NaN.
  set(refraction_fogColor, Color(0.0f, 0.0f, 0.0f));
  shadeSegment(3.0f, materialrays::translucentRefraction);
  expectNearColor(context->resultColor, CoreColor(0.5f, 0.5f, 0.5f));
  expectNearColor(context->resultTransparency, black);
  EXPECT_EQ(KeloMtlVolume::scatterDistance(0.0f, 0.0f), 0.0f);
}

TEST(KeloMtlVolumeScatter, DirectionFollowsTheSplitAndTheGain) {
  const Vector n(0.0f, 0.0f, 1.0f);
  for (float u1 : {0.0f, 0.3f, 0.7f, 0.999f})
    for (float u2 : {0.0f, 0.4f, 0.9f}) {
      // Gain 0: the cosine to the axis is uniform, u1 itself for f = 0.
      const Vector forward = KeloMtlVolume::scatterDirection(n, u1, u2, 0.0f, 0.0f);
      EXPECT_NEAR(forward * n, u1, 1e-5f) << u1;
      EXPECT_NEAR(forward.length(), 1.0f, 1e-5f);
      EXPECT_LE(KeloMtlVolume::scatterDirection(n, u1, u2, 3.0f, 1.0f) * n, 0.0f) << u1;
      const Vector along = KeloMtlVolume::scatterDirection(Vector(0.432902f, 0.43223f, 0.908953f), u1, u2, 0.0f, 0.0f);
      EXPECT_TRUE(std::isfinite(along.x + along.y + along.z));
    }
}

}  // namespace
}  // namespace materialstest
