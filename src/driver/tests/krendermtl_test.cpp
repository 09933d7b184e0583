/*
 * Checks how a material that shades natively is told apart from other host materials, and what its
 * Shade writes into a shade context. A foreign context gets plain black, while the driver's own
 * context takes colour, transparency, alpha and volume from the BSDF that the material hands out.
 * The fixture gives its tests a material with one test BSDF and a marker volume, and counters on
 * the material show that a BSDF taken is also released.
 */
#include "geometry/krendermtl.h"

#include "drivertestdoubles.h"
#include "host/stdmat.h"
#include "host/tests/testshadecontext.h"
#include "scenetestdoubles.h"
#include "sobrane/testing/expectnear.h"

#include <gtest/gtest.h>

namespace drivertest {
namespace {

using KUtils::Color;

using ::expectEqualColor;

// A host colour against a core one.
void expectEqualColor(const ::Color& actual, const Color& expected) {
  // Building a core colour makes this call pick the overload for two core colours instead of this
  // one again.
  expectEqualColor(Color(actual.r, actual.g, actual.b), expected);
}

TEST(KRenderMtl, IsFoundOnlyOnMaterialsThatShadeNatively) {
  EXPECT_EQ(KUtils::getKRenderMtl(nullptr), nullptr);
  StdMat2 standard;
  EXPECT_EQ(KUtils::getKRenderMtl(&standard), nullptr);
  NativeMtl native("Native");
  // The expected value is the address of the KRenderMtl base, which may differ from that of the
  // whole object.
  EXPECT_EQ(KUtils::getKRenderMtl(&native), static_cast<KUtils::KRenderMtl*>(&native));
}

TEST(KRenderMtl, ShadeOnAForeignContextIsBlackAndOpaque) {
  TestShadeContext sc;
  // Both outputs start white, so black can only come from Shade.
  sc.out.c = ::Color(1.0f, 1.0f, 1.0f);
  sc.out.t = ::Color(1.0f, 1.0f, 1.0f);
  NativeMtl material("Native");
  TestBSDF bsdf;
  material.bsdf = &bsdf;
  material.Shade(sc);
  expectEqualColor(sc.out.c, Color(0.0f, 0.0f, 0.0f));
  expectEqualColor(sc.out.t, Color(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(material.bsdfsTaken, 0);
}

class RenderMtlShadeTest : public DriverFixture {
protected:
  NativeMtl material{"Native"};
  TestBSDF bsdf;
  // The int only lends its address: the volume pointer is compared here and never read through.
  int volumeWord = 0;
  KUtils::KeloVolume* volume = reinterpret_cast<KUtils::KeloVolume*>(&volumeWord);

  void SetUp() override {
    DriverFixture::SetUp();
    material.bsdf = &bsdf;
    material.volume = volume;
  }
};

// Shadow rays and shadow mode see the BSDF's transparency; alpha is what it stops, at least 0.
TEST_F(RenderMtlShadeTest, ShadowsSeeTheTransparencyOfTheBSDF) {
  for (bool shadowRay : {true, false}) {
    SCOPED_TRACE(shadowRay);
    context->rayFlags = shadowRay ? unsigned{KUtils::rayFlagShadow} : 0u;
    context->mode = shadowRay ? SCMODE_NORMAL : SCMODE_SHADOW;
    // The first pass leaves the material's volume here, so it is emptied again before the second.
    context->hit.volume = nullptr;
    bsdf.front.colour = Color(0.9f, 0.9f, 0.9f);
    // One minus each channel gives the alpha: 0.8, 0.5, and for 1.5 the result -0.5 is raised to
    // 0.
    bsdf.front.transparency = Color(0.2f, 0.5f, 1.5f);
    material.Shade(*context);
    expectEqualColor(context->resultColor, Color(0.0f, 0.0f, 0.0f));
    expectEqualColor(context->resultTransparency, Color(0.2f, 0.5f, 1.5f));
    expectEqualColor(context->resultAlphaTransparency, Color(0.2f, 0.5f, 1.5f));
    expectEqualColor(context->resultAlpha, Color(0.8f, 0.5f, 0.0f));
    expectEqualColor(context->out.c, Color(0.0f, 0.0f, 0.0f));
    expectEqualColor(context->out.t, Color(0.2f, 0.5f, 1.5f));
    EXPECT_TRUE(context->testFlags(RayContext::nativeShading));
    EXPECT_EQ(context->hit.volume, volume);
  }
  EXPECT_EQ(material.bsdfsTaken, 2);
  EXPECT_EQ(material.bsdfsReleased, 2);
}

// The volume that shading opened is dropped again when the surface lets nothing through.
TEST_F(RenderMtlShadeTest, OtherRaysShadeThroughTheBSDFAndItsLight) {
  struct Case {
    Color transparency;
    bool keepsVolume;
  } cases[] = {{Color(0.0f, 0.0f, 0.0f), false}, {Color(0.0f, 0.0f, 3e-6f), true}};
  // In the second case a single channel at 3e-6 is already enough to keep the volume.
  for (const Case& test : cases) {
    context->hit.volume = nullptr;
    bsdf.front.colour = Color(0.3f, 0.4f, 0.5f);
    bsdf.front.transparency = test.transparency;
    material.Shade(*context);
    expectEqualColor(context->out.c, Color(0.3f, 0.4f, 0.5f));
    expectEqualColor(context->out.t, test.transparency);
    EXPECT_EQ(context->hit.volume, test.keepsVolume ? volume : nullptr);
  }
  EXPECT_EQ(material.bsdfsReleased, 2);
}

TEST_F(RenderMtlShadeTest, ShadeKeepsAVolumeItDidNotOpen) {
  int otherWord = 0;
  KUtils::KeloVolume* other = reinterpret_cast<KUtils::KeloVolume*>(&otherWord);
  // The material's own volume has a different address, so a replacement would show.
  context->hit.volume = other;
  material.Shade(*context);
  EXPECT_EQ(context->hit.volume, other);
}

TEST_F(RenderMtlShadeTest, WithoutABSDFTheHitIsFullyTransparentAndOutStays) {
  material.bsdf = nullptr;
  // These greys differ from the black and white of the results, so a write to out would be seen.
  context->out.c = ::Color(0.7f, 0.7f, 0.7f);
  context->out.t = ::Color(0.1f, 0.1f, 0.1f);
  material.Shade(*context);
  expectEqualColor(context->resultColor, Color(0.0f, 0.0f, 0.0f));
  expectEqualColor(context->resultAlpha, Color(0.0f, 0.0f, 0.0f));
  expectEqualColor(context->resultTransparency, Color(1.0f, 1.0f, 1.0f));
  expectEqualColor(context->resultAlphaTransparency, Color(1.0f, 1.0f, 1.0f));
  expectEqualColor(context->out.c, Color(0.7f, 0.7f, 0.7f));
  expectEqualColor(context->out.t, Color(0.1f, 0.1f, 0.1f));
}

}  // namespace
}  // namespace drivertest
