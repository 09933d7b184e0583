// Instance shading: the node properties read at frame begin, the visibility rules, the invalid
// colour rule, alpha contribution and the per-ray composition of fullShade and fastShade.
#include "geometry/instanceshading.h"

#include "driver/raycontext.h"
#include "drivertestdoubles.h"
#include "geometry/krenderinstance.h"
#include "host/inode.h"
#include "host/mtl.h"
#include "sobrane/testing/expectnear.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace drivertest {
namespace {

using KUtils::Color;

// A material that answers a fixed colour and transparency and records how it was called.
class FixedMtl : public Mtl {
public:
  ::Color colour{0.25f, 0.5f, 0.75f};
  ::Color transparency{0.0f, 0.0f, 0.0f};
  ULONG requirements = 0;
  int shades = 0;
  // Starts at a value that stands for no call yet, so a test cannot pass on a mode that was never
  // recorded.
  int lastMode = -1;
  // Neither TRUE nor FALSE until the first call, for the same reason.
  BOOL lastShadow = -1;
  Color lastWeight{0.0f, 0.0f, 0.0f};

  void Shade(ShadeContext& sc) override {
    shades++;
    lastMode = sc.mode;
    lastShadow = sc.shadow;
    // The cast is unchecked: the material may only be shaded with a RayContext. The weight is
    // copied during the call because fullShade puts the old one back before it returns.
    lastWeight = static_cast<RayContext&>(sc).weight;
    sc.out.c = colour;
    sc.out.t = transparency;
  }
  ULONG Requirements(int) override { return requirements; }
};

// The render-time instance of one node, with nothing to compile.
class ShadedInstance : public KRenderInstance {
public:
  Interval MeshValidity() override { return FOREVER; }
  Point3 GetFaceNormal(int) override { return Point3(); }
  Point3 GetFaceVertNormal(int, int) override { return Point3(); }
  void GetFaceVertNormals(int, Point3*) override {}
  Point3 GetCamVert(int) override { return Point3(); }
  void GetObjVerts(int, Point3*) override {}
  void GetCamVerts(int, Point3*) override {}
  void compileGeometry(KUtils::KeloCore*) override {}
};

// Takes one instance through init, renderBegin and frameBegin, then shades it directly without
// tracing a ray. Tests that change the node's property text must call frameBegin again, since that
// is where the text is read.
class InstanceShading : public DriverFixture {
protected:
  void SetUp() override {
    DriverFixture::SetUp();
    // The material has to be on the node before init, which is where the instance meets the node.
    node.SetMtl(&material);
    ASSERT_EQ(instance.init(nullptr, &node, driver.get(), 0), 1);
    instance.renderBegin(0, driver.get());
    instance.frameBegin(0, driver.get());
    // No ray is traced, so the hit's surface properties and normal are filled in by hand.
    context->hit.surfaceProperties = &instance.surfaceProperties;
    context->surfaceProperties = context->hit.surfaceProperties;
    context->hit.normal = KUtils::Vector(0.0f, 0.0f, 1.0f);
  }
  void TearDown() override {
    // The instance needs the driver to end the render, so this comes before the base fixture's own
    // teardown.
    instance.renderEnd(driver.get());
    DriverFixture::TearDown();
  }
  // Resets the flags, level and weight for each call, so that one test can shade several times
  // without the earlier rays showing through.
  void shade(unsigned rayFlags, int rayLevel = 0) {
    context->rayFlags = rayFlags;
    context->rayLevel = rayLevel;
    context->weight = Color(1.0f, 1.0f, 1.0f);
    instance.fullShade(*context, 0);
  }
  // The result of a surface that is not there: no colour, no alpha, and both transparencies at
  // one. Red stands for the other components.
  bool transparent() const {
    return context->resultTransparency.r == 1.0f && context->resultAlpha.r == 0.0f &&
           context->resultColor.r == 0.0f && context->resultAlphaTransparency.r == 1.0f;
  }

  // The node holds the material and frees it with itself.
  FixedMtl& material = *new FixedMtl;
  // Declared before the instance, so the node and the material it owns outlive the instance that
  // refers to them.
  INode node{"Shaded01"};
  ShadedInstance instance;
};

TEST_F(InstanceShading, NodePropertiesTakeTheirDefaultsWhenAbsent) {
  const KUtils::SurfaceProperties& sp = instance.surfaceProperties;
  EXPECT_EQ(sp.generateGIMult, 1.0f);
  EXPECT_EQ(sp.receiveGIMult, 1.0f);
  EXPECT_EQ(sp.generateCaustics, 1.0f);
  EXPECT_EQ(sp.causticsMult, 1.0f);
  EXPECT_EQ(sp.alphaContribution, 1.0f);
  EXPECT_EQ(sp.matteSurface, 0);
  EXPECT_EQ(sp.matteShadowBrightness, 1.0f);
  EXPECT_EQ(sp.matteNoGIOnOtherMattes, 1);
  EXPECT_EQ(sp.visibleToGI, 1);
  EXPECT_EQ(sp.giSurfaceID, 0);
  EXPECT_EQ(sp.material, &material);
  // The value is a pair of bits: 1 for reflections and 2 for refractions, so 3 means visible to
  // both.
  EXPECT_EQ(instance.secondaryVisible, 3);
  EXPECT_EQ(instance.visibility, 1.0f);
}

TEST_F(InstanceShading, NodePropertiesSteerTheSurfaceProperties) {
  node.SetUserPropBuffer(
      "Kelo_GI_Generate = true\r\nKelo_GI_GenerateMultipier = 0\r\nKelo_GI_Multipier = 2.5\r\n"
      "Kelo_GI_VisibleToReflections = false\r\nKelo_Matte_Alpha = -1\r\nKelo_GI_SurfaceID = 7\r\n");
  // A new frame is enough to pick up changed properties; the render does not have to begin again.
  instance.frameBegin(0, driver.get());
  const KUtils::SurfaceProperties& sp = instance.surfaceProperties;
  EXPECT_EQ(sp.generateGIMult, 0.0f) << "a zero multiplier turns generating off";
  EXPECT_EQ(sp.receiveGIMult, 2.5f);
  EXPECT_EQ(sp.alphaContribution, -1.0f);
  EXPECT_EQ(sp.giSurfaceID, 7);
  // Turning reflections off clears bit 1 of the default 3 and leaves 2.
  EXPECT_EQ(instance.secondaryVisible, 2) << "refractions only";
}

TEST_F(InstanceShading, MatteShadowColourNeedsAllThreeNumbersInBrackets) {
  struct Case {
    const char* text;
    Color expected;
  } cases[] = {
      {"[1,0.5,0]", Color(1.0f, 0.5f, 0.0f)},
      {" [ 0.25 , 1 , 2 ] ", Color(0.25f, 1.0f, 2.0f)},
      {"1 0.5 0", Color(0.0f, 0.0f, 0.0f)},
      {"[1,0.5]", Color(0.0f, 0.0f, 0.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Replaces the whole text, so no case inherits the colour of the one before. Text that does
    // not parse gives black, while spaces are accepted and a component of 2 is kept unclamped.
    node.SetUserPropBuffer(std::string("Kelo_Matte_ShadowColor = ") + c.text + "\r\n");
    instance.frameBegin(0, driver.get());
    expectEqualColor(instance.surfaceProperties.matteShadowColor, c.expected);
  }
}

// Primary visibility decides for a camera ray that has not bounced, whatever the secondary bits
// say. A reflected or refracted ray on the camera path needs its own bit, 1 or 2. A ray off that
// path is seen even with both bits clear.
TEST_F(InstanceShading, VisibilityRulesByRayKind) {
  struct Case {
    const char* name;
    unsigned flags;
    int rayLevel;
    int primary, secondary;
    bool seen;
  } cases[] = {
      {"camera ray, primary off", KUtils::rayFlagCamera, 0, 0, 3, false},
      {"camera ray, primary on", KUtils::rayFlagCamera, 0, 1, 0, true},
      {"reflection, refractions only", KUtils::rayFlagCamera | KUtils::rayFlagReflection, 1, 1, 2, false},
      {"refraction, refractions only", KUtils::rayFlagCamera | KUtils::rayFlagRefraction, 1, 1, 2, true},
      {"refraction, reflections only", KUtils::rayFlagCamera | KUtils::rayFlagRefraction, 1, 1, 1, false},
      {"secondary off", KUtils::rayFlagCamera | KUtils::rayFlagReflection, 2, 1, 0, false},
      {"off the camera path", 0, 1, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written straight into the instance after frameBegin, which would otherwise set the secondary
    // bits again from the node's properties.
    instance.primaryVisible = c.primary;
    instance.secondaryVisible = c.secondary;
    shade(c.flags, c.rayLevel);
    // The material is opaque with a red of 0.25, so a shaded result cannot be mistaken for the
    // transparent one.
    EXPECT_EQ(!transparent(), c.seen);
  }
}

TEST_F(InstanceShading, ShadowModeSeesANodeThatCastsNoShadowsAsTransparent) {
  instance.castShadows = 0;
  context->mode = SCMODE_SHADOW;
  shade(KUtils::rayFlagShadow);
  EXPECT_TRUE(transparent());
  // The shadow test is settled before the material is asked, so it is not called at all.
  EXPECT_EQ(material.shades, 0);
}

TEST_F(InstanceShading, SeenSurfaceTakesTheMaterialsColourWithShadowsAsTheNodeReceivesThem) {
  material.transparency = ::Color(0.5f, 0.5f, 0.5f);
  instance.receiveShadows = 0;
  shade(KUtils::rayFlagCamera);
  expectEqualColor(context->resultColor, Color(0.25f, 0.5f, 0.75f));
  expectEqualColor(context->resultTransparency, Color(0.5f, 0.5f, 0.5f));
  // Alpha is what the transparency leaves over, 1 - 0.5 = 0.5. The colour above is taken as the
  // material gave it, not scaled by that alpha.
  expectEqualColor(context->resultAlpha, Color(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(material.lastShadow, FALSE);
  EXPECT_EQ(context->currentInstance, &instance);
}

// Partial visibility blends towards a fully transparent surface.
TEST_F(InstanceShading, VisibilityBelowOneBlendsTowardsTransparent) {
  instance.visibility = 0.25f;
  shade(KUtils::rayFlagCamera);
  // The colour is scaled by the visibility, 0.25 * 0.25 = 0.0625 for red. The opaque material's
  // transparency moves from 0 towards 1 and ends at 1 - 0.25 = 0.75.
  expectEqualColor(context->resultColor, Color(0.0625f, 0.125f, 0.1875f));
  expectEqualColor(context->resultTransparency, Color(0.75f, 0.75f, 0.75f));
  expectEqualColor(context->resultAlpha, Color(0.25f, 0.25f, 0.25f));
  // The material sees the reduced weight while it shades, so rays it starts would count for a
  // quarter as well.
  expectEqualColor(material.lastWeight, Color(0.25f, 0.25f, 0.25f));
  expectEqualColor(context->weight, Color(1.0f, 1.0f, 1.0f));  // restored after shading
}

TEST_F(InstanceShading, InvalidColourBecomesOpaqueBlackWithOneWarning) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // One colour for each way to be invalid: not a number, negative, and finite but far too bright.
  for (const ::Color& bad : {::Color(nan, 0.0f, 0.0f), ::Color(-1.0f, 0.0f, 0.0f), ::Color(3e12f, 3e12f, 3e12f)}) {
    material.colour = bad;
    shade(KUtils::rayFlagCamera);
    expectEqualColor(context->resultColor, Color(0.0f, 0.0f, 0.0f));
    expectEqualColor(context->resultTransparency, Color(0.0f, 0.0f, 0.0f));
    expectEqualColor(context->resultAlpha, Color(1.0f, 1.0f, 1.0f));
  }
  int warnings = 0;
  for (const TestProgress::Line& line : progress.lines)
    if (line.text.rfind("Material returned overbright or invalid color (object \"Shaded01\", RGB: nan 0 0)", 0) == 0)
      warnings++;
  EXPECT_EQ(warnings, 1);
  // The flag reads 0 once the warning is out, which keeps later bad colours of this object quiet.
  EXPECT_EQ(instance.warnInvalidColor.load(), 0);
}

TEST_F(InstanceShading, AlphaContributionOfAMatte) {
  struct Case {
    float a;
    Color alpha, alphaTransparency;
  } cases[] = {
      {-1.0f, Color(0.0f, 0.0f, 0.0f), Color(0.2f, 0.2f, 0.2f)},
      {0.5f, Color(0.4f, 0.4f, 0.4f), Color(0.6f, 0.6f, 0.6f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    context->resultAlpha = Color(0.8f, 0.8f, 0.8f);
    context->resultAlphaTransparency = Color(0.2f, 0.2f, 0.2f);
    // At -1 the alpha drops to 0 and the alpha transparency stays at 0.2. At 0.5 the alpha halves
    // to 0.4 and the alpha transparency moves halfway to one: 1 - 0.5 * (1 - 0.2) = 0.6.
    applyAlphaContribution(*context, c.a);
    expectEqualColor(context->resultAlpha, c.alpha);
    expectEqualColor(context->resultAlphaTransparency, c.alphaTransparency);
  }
}

// A matte seen by a camera ray shades its material in shadow mode only and shows the background
// through what it does not let through; without matte shadows nothing darkens it.
TEST_F(InstanceShading, MatteShowsTheBackgroundInsteadOfItsMaterial) {
  node.SetUserPropBuffer("Kelo_Matte_Enable = true\r\nKelo_Matte_Alpha = 0.5\r\n");
  instance.frameBegin(0, driver.get());
  frame.background = Color(0.2f, 0.4f, 0.6f);
  material.transparency = ::Color(0.5f, 0.5f, 0.5f);
  context->ray = KUtils::Ray(KUtils::Vector(0.0f, 0.0f, 10.0f), KUtils::Vector(0.0f, 0.0f, -1.0f));
  context->channelsEnabled = 1;
  shade(KUtils::rayFlagCamera);
  EXPECT_EQ(material.lastMode, SCMODE_SHADOW);
  // Half of the background comes through the material's transparency of 0.5: 0.5 * 0.2 = 0.1 for
  // red.
  expectEqualColor(context->resultColor, Color(0.1f, 0.2f, 0.3f));
  // The material's alpha of 1 - 0.5 = 0.5 is scaled by the matte's contribution of 0.5 to 0.25;
  // the alpha transparency becomes 1 - 0.5 * (1 - 0.5) = 0.75.
  expectEqualColor(context->resultAlpha, Color(0.25f, 0.25f, 0.25f));
  expectEqualColor(context->resultAlphaTransparency, Color(0.75f, 0.75f, 0.75f));
  context->channelsEnabled = 0;
}

TEST_F(InstanceShading, NoMaterialShadesMidGrey) {
  instance.mtl = nullptr;
  shade(KUtils::rayFlagCamera);
  expectEqualColor(context->resultColor, Color(0.5f, 0.5f, 0.5f));
  expectEqualColor(context->resultAlpha, Color(1.0f, 1.0f, 1.0f));
  // Put back so that teardown finds the instance as init left it.
  instance.mtl = &material;
}

TEST_F(InstanceShading, ThreadShadeCountersAreZeroedAtFrameBeginAndSummedAtFrameEnd) {
  // Stands in for shading done by thread 0. The total appears only after frameEnd has added up the
  // threads' slots, and the next frameBegin clears both slot and total.
  instance.threadShades[0].value = 41;
  instance.frameEnd(driver.get());
  EXPECT_EQ(instance.getNumShades(), 41u);
  instance.frameBegin(0, driver.get());
  EXPECT_EQ(instance.threadShades[0].value, 0u);
  EXPECT_EQ(instance.getNumShades(), 0u);
}

TEST_F(InstanceShading, FastShadeFoldsTheMaterialIntoThePath) {
  material.transparency = ::Color(0.5f, 0.5f, 0.5f);
  // Neutral start of a path: full weight, no colour gathered and nothing blocked yet, so the
  // results below show the material's part alone.
  context->weight = Color(1.0f, 1.0f, 1.0f);
  context->resultColor = Color(0.0f, 0.0f, 0.0f);
  context->resultTransparency = Color(1.0f, 1.0f, 1.0f);
  context->resultAlphaTransparency = Color(1.0f, 1.0f, 1.0f);
  instance.fastShade(*context);
  // The weight comes out as the material's colour, not its transparency; the transparency goes
  // into the path's own product, 1 * 0.5.
  expectEqualColor(context->weight, Color(0.25f, 0.5f, 0.75f));
  expectEqualColor(context->resultColor, Color(0.25f, 0.5f, 0.75f));
  expectEqualColor(context->resultTransparency, Color(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(context->currentInstance, &instance);
}

}  // namespace
}  // namespace drivertest
