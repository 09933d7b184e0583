/*
 * Checks the default material through direct calls, without rendering a scene. A fixture makes a
 * fresh material from a red node for each test and points a shade context straight down at a
 * floor. Lights with fixed answers are handed to that context, Shade runs, and the colour and
 * transparency it leaves in the context's output are compared with sums worked out by hand. The
 * last test covers the queries a host makes, which answer neutral values whatever the material's
 * fields hold.
 */
#include "materials/defaultmtl.h"

#include "host/inode.h"
#include "host/tests/testshadecontext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// A light that answers fixed values.
class FixedLight : public LightDesc {
public:
  FixedLight(Color colour, Point3 dir, float dot, float k, bool reaches = true)
      : colour_(colour), dir_(dir), dot_(dot), k_(k), reaches_(reaches) {}
  // The outputs are filled even when the answer is false, so a caller that ignores the result
  // would add light that never arrived.
  BOOL Illuminate(ShadeContext &, Point3 &, Color &color, Point3 &dir, float &dot_nl, float &diffuseCoef) override {
    color = colour_;
    dir = dir_;
    dot_nl = dot_;
    diffuseCoef = k_;
    return reaches_;
  }

private:
  Color colour_;
  Point3 dir_;
  float dot_, k_;
  bool reaches_;
};

void expectNear(const Color &actual, const Color &expected) {
  EXPECT_NEAR(actual.r, expected.r, 1e-6f);
  EXPECT_NEAR(actual.g, expected.g, 1e-6f);
  EXPECT_NEAR(actual.b, expected.b, 1e-6f);
}

class DefaultMtlTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The low byte is red, so this colour becomes the diffuse (1, 0, 0) used in the sums below.
    node.SetWireColor(0x000000ff);
    mtl.reset(static_cast<DefaultMtl *>(createDefaultMtl(&node)));
    ASSERT_NE(mtl, nullptr);
    // Looking straight down at a floor: the reflection vector is +z.
    sc.normal = Point3(0.0f, 0.0f, 1.0f);
    sc.view = Point3(0.0f, 0.0f, -1.0f);
  }

  INode node;
  std::unique_ptr<DefaultMtl> mtl;
  TestShadeContext sc;
};

TEST_F(DefaultMtlTest, CreateTakesTheWireColour) {
  EXPECT_EQ(mtl->diffuse, Color(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(mtl->specular, Color(0.2f, 0.2f, 0.2f));
  EXPECT_EQ(mtl->exponent, 4.0f);
}

TEST_F(DefaultMtlTest, ShadeSumsDiffuseAndSpecularTermsPerLight) {
  const Point3 tilted = Normalize(Point3(0.6f, 0.0f, 0.8f));
  const Color white(1.0f, 1.0f, 1.0f);
  FixedLight both(Color(2.0f, 2.0f, 2.0f), tilted, 0.8f, 0.5f);
  // The negative dot drops the diffuse term although the coefficient is 0.7; the reflection term
  // does not depend on it.
  FixedLight below(white, tilted, -0.1f, 0.7f);
  FixedLight diffuseOnly(Color(0.0f, 1.0f, 0.0f), tilted, 0.8f, 1.0f);
  diffuseOnly.affectSpecular = FALSE;
  FixedLight away(white, Point3(0.0f, 0.0f, -1.0f), 0.9f, 1.0f);
  // If counted, this light would add a full red 1 plus a highlight.
  FixedLight unreached(white, tilted, 1.0f, 1.0f, false);
  sc.setLights({&both, &below, &diffuseOnly, &away, &unreached});
  sc.out.t = white;
  mtl->Shade(sc);

  // R . D is 0.8, so spec is 0.2 * 0.4096 = 0.08192 and the expected sum is (2.24576, 0.24576,
  // 0.24576).
  const float spec = 0.2f * std::pow(0.8f, 4.0f);
  // both: 0.5 * (1,0,0) * 2 + 0.8^4 * 0.2 * 2; below: specular only; diffuseOnly: red * green is
  // black; away: diffuse only (R . D < 0).
  const Color expected = Color(1.0f, 0.0f, 0.0f) + Color(2.0f * spec, 2.0f * spec, 2.0f * spec) +
                         Color(spec, spec, spec) + Color(1.0f, 0.0f, 0.0f);
  expectNear(sc.out.c, expected);
  expectNear(sc.out.t, Color());
}

TEST_F(DefaultMtlTest, ShadowRaysSeeAnOpaqueBlackBlocker) {
  FixedLight light(Color(1.0f, 1.0f, 1.0f), Point3(0.0f, 0.0f, 1.0f), 1.0f, 1.0f);
  sc.setLights({&light});
  sc.mode = SCMODE_SHADOW;
  // Starting from white shows that the black found afterwards was written by Shade.
  sc.out.c = sc.out.t = Color(1.0f, 1.0f, 1.0f);
  mtl->Shade(sc);
  expectNear(sc.out.c, Color());
  expectNear(sc.out.t, Color());

  sc.mode = SCMODE_NORMAL;
  sc.setLights({});
  mtl->Shade(sc);
  expectNear(sc.out.c, Color());
}

TEST_F(DefaultMtlTest, HostOperationsAnswerTheNeutralValues) {
  std::string name;
  mtl->GetClassName(name);
  EXPECT_EQ(name, "DefaultMtl");
  EXPECT_EQ(mtl->ClassID(), Class_ID(0x93921d3, 0x22696668));
  EXPECT_EQ(mtl->SuperClassID(), MATERIAL_CLASS_ID);
  EXPECT_EQ(mtl->GetInterface(0x66b073eaul), mtl.get());
  EXPECT_EQ(mtl->GetInterface(0x2f96f73ul), mtl.get());
  auto *subMap = static_cast<ISubMap *>(mtl->GetInterface(I_SUBMAP));
  ASSERT_NE(subMap, nullptr);
  EXPECT_EQ(subMap->NumSubTexmaps(), 0);
  EXPECT_EQ(mtl->NumSubs(), 0);
  EXPECT_EQ(mtl->NumRefs(), 0);
  EXPECT_EQ(mtl->NumParamBlocks(), 0);
  EXPECT_EQ(mtl->NumSubTexmaps(), 0);
  EXPECT_EQ(mtl->SubAnim(0), nullptr);
  EXPECT_EQ(mtl->SubAnimName(0), "");
  EXPECT_EQ(mtl->SubNumToRefNum(3), 3);
  EXPECT_EQ(mtl->GetReference(0), nullptr);
  EXPECT_EQ(mtl->GetSubTexmap(0), nullptr);
  EXPECT_EQ(mtl->CreateParamDlg(nullptr, nullptr), nullptr);
  EXPECT_EQ(mtl->RenderBegin(0, 0), 1);
  EXPECT_EQ(mtl->RenderEnd(0), 1);
  // Black although the diffuse field is red: the getters do not report the fields.
  EXPECT_EQ(mtl->GetDiffuse(), Color());
  EXPECT_EQ(mtl->GetSpecular(), Color());
  EXPECT_EQ(mtl->GetShininess(), 0.0f);
  EXPECT_EQ(mtl->GetXParency(), 0.0f);
  EXPECT_EQ(mtl->EvalDisplacement(sc), 0.0f);
  EXPECT_TRUE(mtl->Validity(0) == FOREVER);
  // The setter is ignored, so the wire colour stays.
  mtl->SetDiffuse(Color(0.0f, 1.0f, 0.0f), 0);
  EXPECT_EQ(mtl->diffuse, Color(1.0f, 0.0f, 0.0f));
}

}  // namespace
