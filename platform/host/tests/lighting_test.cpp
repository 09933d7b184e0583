// Standard lights, the standard material and the bitmap texture, checked against values worked
// out by hand from the lights' and the material's formulas.
#include "host/bitmap.h"
#include "host/bitmaptex.h"
#include "host/genlight.h"
#include "host/gfx.h"
#include "host/multimtl.h"
#include "host/nameenumcallback.h"
#include "host/scene.h"
#include "host/stdmat.h"
#include "testing/tempfolder.h"
#include "tests/testshadecontext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <numbers>

namespace {

// Absolute tolerance for values worked out directly. Beam factors of spot and direct lights are
// compared with the wider 1e-4.
constexpr float kEps = 1e-5f;

// A global level of 1 leaves colours unscaled, so a test can expect the light's own colour times
// its intensity.
class WhiteRendContext : public RendContext {
public:
  Color GlobalLightLevel() const override { return Color(1.0f, 1.0f, 1.0f); }
};

// The smooth step 3x^2 - 2x^3, with s(0) = 0, s(0.5) = 0.5 and s(1) = 1; for example s(0.25) =
// 0.0625 * 2.5 = 0.15625. It does not clamp, so callers must pass a value within 0..1.
float smooth(float x) { return x * x * (3.0f - 2.0f * x); }

float radians(float degrees) { return degrees * std::numbers::pi_v<float> / 180.0f; }

// A scene with one standard light at a position, looking down -Z unless a target is given.
class LightFixture : public ::testing::Test {
protected:
  // light and node follow the latest call, and update() reads them, so a second call makes later
  // updates describe the new light. Settings made through light go between this call and update().
  GenLight *addLight(LightType type, const Point3 &pos) {
    light = new GenLight(type);
    node = scene.CreateObjectNode(light, "light");
    node->SetNodeTM(0, TransMatrix(pos));
    return light;
  }

  // The descriptor after the render's per-frame update (shadows on).
  ObjLightDesc *update() {
    // Replaces the previous descriptor, which is deleted here. A test that needs two lights at
    // once must move the first out of desc before calling update() again.
    desc.reset(light->CreateLightDesc(node));
    desc->Update(0, rc, nullptr, TRUE, TRUE);
    // The identity as view matrix makes camera space equal world space, so illuminate() can hand
    // over world coordinates as they are.
    desc->UpdateViewDepParams(Matrix3(TRUE));
    return desc.get();
  }

  // Holds what Illuminate writes through its references. The defaults cover the case where it
  // returns FALSE without writing, so check lit before reading the rest.
  struct Answer {
    BOOL lit = FALSE;
    Color color;
    Point3 dir;
    float dotNL = 0.0f;
    float diffuseCoef = 0.0f;
  };

  // Needs update() first, since desc is null until then. The normal goes both into the context and
  // in as the argument, so the two cannot disagree; the default faces up, towards lights placed
  // above the plane.
  Answer illuminate(const Point3 &p, const Point3 &n = Point3(0.0f, 0.0f, 1.0f)) {
    sc.point = p;
    sc.normal = n;
    Answer a;
    a.lit = desc->Illuminate(sc, sc.normal, a.color, a.dir, a.dotNL, a.diffuseCoef);
    return a;
  }

  // A descriptor is released through its own DeleteThis, not by a plain delete from outside. This
  // is also the path by which a shadow generator gets released with it.
  struct DescDeleter {
    void operator()(ObjLightDesc *d) const { d->DeleteThis(); }
  };

  HostScene scene;
  GenLight *light = nullptr;
  INode *node = nullptr;
  WhiteRendContext rc;
  TestShadeContext sc;
  // Declared last and so destroyed first, while the scene, the light's node and the render context
  // it was built from still exist.
  std::unique_ptr<ObjLightDesc, DescDeleter> desc;
};

// From the origin the light is 5 units away in direction (3, 0, 4) / 5 = (0.6, 0, 0.8), whose z is
// the cosine with the upward normal. The colour is intensity times RGB, 2 * (1, 0.5, 0.25). It
// does not contain the cosine, which comes back separately in dotNL.
TEST_F(LightFixture, OmniLightsThePointFromItsPosition) {
  addLight(OMNI_LGT, Point3(3.0f, 0.0f, 4.0f));
  light->SetRGBColor(0, Point3(1.0f, 0.5f, 0.25f));
  light->SetIntensity(0, 2.0f);
  update();
  Answer a = illuminate(Point3());
  ASSERT_TRUE(a.lit);
  EXPECT_NEAR(a.color.r, 2.0f, kEps);
  EXPECT_NEAR(a.color.g, 1.0f, kEps);
  EXPECT_NEAR(a.color.b, 0.5f, kEps);
  EXPECT_NEAR(a.dir.x, 0.6f, kEps);
  EXPECT_NEAR(a.dir.z, 0.8f, kEps);
  EXPECT_NEAR(a.dotNL, 0.8f, kEps);
  EXPECT_NEAR(a.diffuseCoef, 0.8f, kEps);
  EXPECT_NEAR(desc->LightPosition().x, 3.0f, kEps);
}

// Illuminate does not reject a light behind the surface; it reports the negative cosine and leaves
// the rejection to the material, which StandardMaterialSkipsBackLightsAndHonoursAffectFlags
// checks.
TEST_F(LightFixture, LightBelowTheSurfaceStillAnswersWithNegativeCosine) {
  addLight(OMNI_LGT, Point3(0.0f, 0.0f, -2.0f));
  update();
  Answer a = illuminate(Point3());
  ASSERT_TRUE(a.lit);
  EXPECT_NEAR(a.dotNL, -1.0f, kEps);
}

TEST_F(LightFixture, SwitchedOffLightReachesNothing) {
  addLight(OMNI_LGT, Point3(0.0f, 0.0f, 5.0f));
  light->SetUseLight(FALSE);
  update();
  EXPECT_FALSE(illuminate(Point3()).lit);
}

// A circular spot 10 units above the plane, hotspot 40 and falloff 60 degrees (half angles 20
// and 30): the beam factor at a point seen at angle a from the axis.
TEST_F(LightFixture, SpotConeFallsOffBetweenHotspotAndFalloff) {
  addLight(SPOT_LGT, Point3(0.0f, 0.0f, 10.0f));
  light->SetHotspot(0, 40.0f);
  light->SetFallsize(0, 60.0f);
  update();
  // The ramp runs over cosines, not over angles. At 25 degrees it is (0.9063 - 0.8660) / (0.9397 -
  // 0.8660), about 0.547 instead of the 0.5 an angular ramp would give, and smoothing makes that
  // about 0.57.
  const float cosHot = std::cos(radians(20.0f)), cosFall = std::cos(radians(30.0f));
  struct Case {
    float angle;
    float factor;
  } cases[] = {
      {0.0f, 1.0f},
      {15.0f, 1.0f},
      {25.0f, smooth((std::cos(radians(25.0f)) - cosFall) / (cosHot - cosFall))},
      {29.0f, smooth((std::cos(radians(29.0f)) - cosFall) / (cosHot - cosFall))},
      {35.0f, 0.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.angle);
    // Seen from a light 10 units up, a point 10 * tan(angle) off the axis lies at that angle. The
    // plane's normal is parallel to the axis, so the same angle also gives N . L.
    Answer a = illuminate(Point3(10.0f * std::tan(radians(c.angle)), 0.0f, 0.0f));
    // Outside the falloff the light must report that it does not reach the point, instead of
    // returning black. The exact comparison is fine because the table holds a literal zero.
    if (c.factor == 0.0f) {
      EXPECT_FALSE(a.lit);
      continue;
    }
    ASSERT_TRUE(a.lit);
    EXPECT_NEAR(a.color.r, c.factor, 1e-4f);
    EXPECT_NEAR(a.dotNL, std::cos(radians(c.angle)), 1e-4f);
  }
}

TEST_F(LightFixture, SpotLightsNothingBehindIt) {
  addLight(SPOT_LGT, Point3(0.0f, 0.0f, 10.0f));
  light->SetFallsize(0, 170.0f);
  update();
  // The point is 10 units above a light that shines down. Its normal faces the light, so a wrongly
  // mirrored cone could not be hidden by the surface's orientation.
  EXPECT_FALSE(illuminate(Point3(0.0f, 0.0f, 20.0f), Point3(0.0f, 0.0f, -1.0f)).lit);
}

// A rectangular spot with falloff 90 degrees and aspect 1: the beam edge at 45 degrees from the
// axis (a = |x/z| / tan 45), hotspot ratio 0.5.
TEST_F(LightFixture, RectangularSpotFallsOffPerAxis) {
  addLight(SPOT_LGT, Point3(0.0f, 0.0f, 10.0f));
  light->SetSpotShape(RECT_LIGHT);
  // The hotspot ratio is that of the angles, 45 / 90 = 0.5, not that of their tangents, which
  // would be about 0.41.
  light->SetHotspot(0, 45.0f);
  light->SetFallsize(0, 90.0f);
  update();
  // a = 0.75 on x only: a' = (0.75 - 0.5) / 0.5 = 0.5, factor s(1 - 0.5).
  EXPECT_NEAR(illuminate(Point3(7.5f, 0.0f, 0.0f)).color.r, smooth(0.5f), 1e-4f);
  // Both axes at 0.75: s(0.5 * 0.5).
  EXPECT_NEAR(illuminate(Point3(7.5f, 7.5f, 0.0f)).color.r, smooth(0.25f), 1e-4f);
  // Inside the hotspot square, and beyond the falloff on y.
  EXPECT_NEAR(illuminate(Point3(4.0f, -4.0f, 0.0f)).color.r, 1.0f, 1e-4f);
  // Here a = 10.5 / 10 = 1.05 on y. Being past the edge on one axis is enough to leave the point
  // unlit, even with x at the centre.
  EXPECT_FALSE(illuminate(Point3(0.0f, 10.5f, 0.0f)).lit);
}

// A circular direct light of falloff radius 5 and hotspot radius 3 pointing down.
TEST_F(LightFixture, DirectLightShinesAlongItsAxisWithinItsBeam) {
  addLight(DIRECT_LGT, Point3(0.0f, 0.0f, 10.0f));
  // For a direct light these sizes are distances from the axis in scene units, whereas a spot
  // takes them as full angles in degrees.
  light->SetHotspot(0, 3.0f);
  light->SetFallsize(0, 5.0f);
  update();
  // Distance is measured as a share of the falloff radius: r = 4 gives 4 / 5 = 0.8 and the hotspot
  // lies at 3 / 5 = 0.6, so the ramp is (1 - 0.8) / (1 - 0.6) = 0.5 before smoothing.
  struct Case {
    float r;
    float factor;
  } cases[] = {{0.0f, 1.0f}, {2.0f, 1.0f}, {4.0f, smooth((1.0f - 0.8f) / (1.0f - 0.6f))}, {6.0f, 0.0f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.r);
    // Tilted surface: the cosine comes from the light's axis, not from the position.
    const Point3 n = Point3(0.0f, 0.6f, 0.8f);
    Answer a = illuminate(Point3(0.0f, c.r, 0.0f), n);
    if (c.factor == 0.0f) {
      EXPECT_FALSE(a.lit);
      continue;
    }
    ASSERT_TRUE(a.lit);
    EXPECT_NEAR(a.color.g, c.factor, 1e-4f);
    EXPECT_NEAR(a.dir.z, 1.0f, kEps);
    EXPECT_NEAR(a.dotNL, 0.8f, kEps);
  }
}

// An omni light 5 units from the point, with decay and far attenuation in turn.
TEST_F(LightFixture, DistanceTermsScaleTheColour) {
  // Decay scales by radius over distance, 2 / 5 = 0.4, or by its square, 0.16. The far range fades
  // out as (6 - 5) / (6 - 4) = 0.5 and the near range fades in as (5 - 4) / (6 - 4) = 0.5. Terms
  // in force together multiply, 0.4 * 0.5 = 0.2.
  struct Case {
    const char *name;
    int decay;
    bool far;
    bool nearAtten;
    float factor;
  } cases[] = {
      {"inverse square from radius 2", DECAY_INVSQ, false, false, (2.0f / 5.0f) * (2.0f / 5.0f)},
      {"inverse from radius 2", DECAY_INV, false, false, 2.0f / 5.0f},
      {"far 4..6 at 5", DECAY_NONE, true, false, 0.5f},
      {"near 4..6 at 5", DECAY_NONE, false, true, 0.5f},
      {"decay and far together", DECAY_INV, true, false, 0.4f * 0.5f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new light for each case keeps one case's settings out of the next. Earlier lights stay in
    // the scene but have no effect, as the descriptor describes the latest one alone.
    addLight(OMNI_LGT, Point3(0.0f, 0.0f, 5.0f));
    light->SetDecayType(c.decay);
    light->SetDecayRadius(0, 2.0f);
    light->SetUseAtten(c.far);
    light->SetUseAttenNear(c.nearAtten);
    // Both ranges are set in every case, switched on or not, so the pure decay cases also show
    // that a range without its switch changes nothing.
    for (int which : {ATTEN1_START, ATTEN_START}) light->SetAtten(0, which, 4.0f);
    for (int which : {ATTEN1_END, ATTEN_END}) light->SetAtten(0, which, 6.0f);
    update();
    Answer a = illuminate(Point3());
    ASSERT_TRUE(a.lit);
    EXPECT_NEAR(a.color.r, c.factor, 1e-5f);
  }
}

TEST_F(LightFixture, FarAttenuationEndsTheLight) {
  addLight(OMNI_LGT, Point3(0.0f, 0.0f, 7.0f));
  light->SetUseAtten(TRUE);
  light->SetAtten(0, ATTEN_START, 4.0f);
  light->SetAtten(0, ATTEN_END, 6.0f);
  update();
  // At distance 7 the point is past the far end of 6, and the light answers that it does not reach
  // it, as beyond a beam's falloff.
  EXPECT_FALSE(illuminate(Point3()).lit);
}

// A shadow type whose generators let half of the light through.
class HalfShadow : public ShadowType {
public:
  // Writes what it sees into its owner, where the test can still read it after the generator has
  // deleted itself. The owner must therefore outlive its generators.
  class Generator : public ShadowGenerator {
  public:
    explicit Generator(HalfShadow &owner) : owner_(owner) {}
    int Update(TimeValue, const RendContext &, RenderGlobalContext *, Matrix3 &lightToWorld, float, float, float) override {
      owner_.updatedAt = lightToWorld.GetTrans();
      return 1;
    }
    int UpdateViewDepParams(const Matrix3 &) override { return 1; }
    void FreeBuffer() override {}
    void DeleteThis() override {
      // Counted before the delete, because owner_ is a member and may not be touched afterwards.
      ++owner_.deleted;
      delete this;
    }
    // The two Sample overloads answer differently, 0 here and 0.5 for the one taking a point, so
    // the resulting colour shows which of them the light asked.
    float Sample(ShadeContext &, float, float, float, float, float) override { return 0.0f; }
    float Sample(ShadeContext &, Point3 &, Color &) override { return 0.5f; }
    BOOL QuickSample(int, int, float) override { return TRUE; }
    float FiltSample(int, int, float, int) override { return 1.0f; }
    float LineSample(int, int, float, int, int, float) override { return 1.0f; }

  private:
    HalfShadow &owner_;
  };

  ShadowGenerator *CreateShadowGenerator(LightObject *, ObjLightDesc *, ULONG flags) override {
    lastFlags = flags;
    return new Generator(*this);
  }

  ULONG lastFlags = 0;
  Point3 updatedAt;
  int deleted = 0;
};

TEST_F(LightFixture, ShadowGeneratorDimsTheLightWhenShadowsAreAsked) {
  addLight(DIRECT_LGT, Point3(0.0f, 0.0f, 10.0f));
  auto *shadow = new HalfShadow;
  light->SetShadowGenerator(shadow);
  light->SetShadow(TRUE);
  update();
  // A direct light has parallel rays and has to say so when it asks for a generator.
  EXPECT_EQ(shadow->lastFlags, SHAD_PARALLEL);
  EXPECT_NEAR(shadow->updatedAt.z, 10.0f, kEps);
  EXPECT_NEAR(illuminate(Point3()).color.r, 0.5f, kEps);
  // The context's shadow switch is read at each illumination, so the same descriptor gives full
  // light again without another update().
  sc.shadow = FALSE;
  EXPECT_NEAR(illuminate(Point3()).color.r, 1.0f, kEps);
  // Releasing the descriptor must release its generator exactly once. The shadow type stays with
  // the light, so its counter can still be read.
  desc.reset();
  EXPECT_EQ(shadow->deleted, 1);
}

// SetShadow is not called, so this relies on shadows being off in a new light, even though
// update() asks for them. If the generator were sampled, the colour would be 0.5.
TEST_F(LightFixture, LightWithoutShadowsIgnoresItsShadowType) {
  addLight(OMNI_LGT, Point3(0.0f, 0.0f, 10.0f));
  light->SetShadowGenerator(new HalfShadow);
  update();
  EXPECT_NEAR(illuminate(Point3()).color.r, 1.0f, kEps);
}

TEST_F(LightFixture, DescriptorGivesTheLightsExclusionList) {
  addLight(OMNI_LGT, Point3(0.0f, 0.0f, 10.0f));
  INode *a = scene.CreateObjectNode(nullptr, "a");
  INode *b = scene.CreateObjectNode(nullptr, "b");
  ExclList &list = light->GetExclusionList();
  EXPECT_TRUE(list.TestFlag(NT_AFFECT_ILLUM));
  EXPECT_TRUE(list.TestFlag(NT_AFFECT_SHADOWCAST));
  EXPECT_FALSE(list.TestFlag(NT_INCLUDE));
  list.AddNode(a);
  // Adding a node a second time makes no second entry; the answer 0 is the position where FindNode
  // finds it below.
  EXPECT_EQ(list.AddNode(a), 0);
  list.SetFlag(NT_INCLUDE);
  list.SetFlag(NT_AFFECT_SHADOWCAST, FALSE);
  update();
  ExclList *seen = desc->GetExclList();
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->Count(), 1);
  EXPECT_EQ(seen->FindNode(a), 0);
  EXPECT_EQ(seen->FindNode(b), -1);
  EXPECT_TRUE(seen->TestFlag(NT_INCLUDE | NT_AFFECT_ILLUM));
  EXPECT_FALSE(seen->TestFlag(NT_AFFECT_SHADOWCAST));
  // Removing through the descriptor's list shows up in the light's list: the descriptor gives
  // access to the light's own list, not to a copy.
  seen->RemoveNode(0);
  EXPECT_EQ(list.FindNode(a), -1);
}

TEST_F(LightFixture, DescriptorFollowsTheNodeAndTheView) {
  addLight(OMNI_LGT, Point3(1.0f, 2.0f, 3.0f));
  update();
  EXPECT_EQ(desc->lightPos, Point3(1.0f, 2.0f, 3.0f));
  // The view matrix takes world to camera space. Shifting by -10 in z puts the light's 3 at 3 - 10
  // = -7 in camera space, and the inverse carries +7. The view can change this way without running
  // Update again.
  desc->UpdateViewDepParams(TransMatrix(Point3(0.0f, 0.0f, -10.0f)));
  EXPECT_NEAR(desc->lightToCam.GetTrans().z, -7.0f, kEps);
  EXPECT_NEAR(desc->camToLight.GetTrans().z, 7.0f, kEps);
}

// The standard material at the origin of the plane z = 0, seen from straight above, under a
// white omni light at (3, 0, 4):
//   L = (3, 0, 4) / 5, N . L = 0.8;
//   V = (0, 0, 1), H ~ L + V = (0.6, 0, 1.8), N . H = 1.8 / sqrt(3.6) = sqrt(0.9);
//   glossiness 30: e = 2^(1 + 3) = 16, (N . H)^16 = 0.9^8;
//   colour = Kd (ambient + 0.8) + Ks * level * 0.9^8 + Kd * selfIllum.
TEST_F(LightFixture, StandardMaterialShadesToItsFormula) {
  addLight(OMNI_LGT, Point3(3.0f, 0.0f, 4.0f));
  update();
  auto *mtl = new StdMat2;
  scene.CreateObjectNode(nullptr, "plane")->SetMtl(mtl);
  const Color kd(0.8f, 0.4f, 0.2f), ks(1.0f, 0.5f, 1.0f);
  mtl->SetDiffuse(kd);
  mtl->SetSpecular(ks);
  // A shininess of 0.3 is the glossiness 30 of the formula above, hence the exponent 16. The
  // strength set next is the formula's level.
  mtl->SetShininess(0.3f);
  mtl->SetShinStr(0.5f);
  mtl->SetSelfIllum(0.25f);
  mtl->SetOpacity(0.75f);
  sc.setLights({desc.get()});
  sc.ambientLight = Color(0.1f, 0.1f, 0.1f);
  sc.point = Point3();
  mtl->Shade(sc);

  const float spec = std::pow(0.9f, 8.0f);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // For red this is 0.8 * 0.9 + 0.5 * 0.4305 + 0.8 * 0.25 = 0.72 + 0.215 + 0.2, about 1.135, so
    // the result must not be clamped to 1. Opacity does not scale the colour either; it shows up
    // in the transparency alone, as 1 - 0.75.
    EXPECT_NEAR(sc.out.c[i], kd[i] * (0.1f + 0.8f) + ks[i] * 0.5f * spec + kd[i] * 0.25f, 1e-5f);
    EXPECT_NEAR(sc.out.t[i], 0.25f, kEps);
  }
  // Opacity below 1 is what makes the material ask for transparency. It has no maps, so no UV
  // requirement joins it.
  EXPECT_EQ(mtl->Requirements(-1), MTLREQ_TRANSP);
}

// Lights that give nothing to the formula: one under the surface, one that affects only
// diffuse (so its highlight is dropped).
TEST_F(LightFixture, StandardMaterialSkipsBackLightsAndHonoursAffectFlags) {
  addLight(OMNI_LGT, Point3(0.0f, 0.0f, -3.0f));
  update();
  // Moved out so that the next update(), which resets desc, does not delete the first light's
  // descriptor while the context still needs it.
  auto below = std::move(desc);
  addLight(OMNI_LGT, Point3(0.0f, 0.0f, 5.0f));
  // With light and eye both straight above, the highlight would be at its peak, so a flag that was
  // ignored would show clearly in the result.
  light->SetAffectSpecular(FALSE);
  update();
  auto mtl = std::make_unique<StdMat2>();
  mtl->SetDiffuse(Color(1.0f, 1.0f, 1.0f));
  mtl->SetShinStr(1.0f);
  sc.setLights({below.get(), desc.get()});
  mtl->Shade(sc);
  // Only the diffuse term of the light above: N . L = 1.
  EXPECT_NEAR(sc.out.c.r, 1.0f, kEps);
}

TEST_F(LightFixture, StandardMaterialInShadowModeWritesTransparencyOnly) {
  addLight(OMNI_LGT, Point3(0.0f, 0.0f, 5.0f));
  update();
  auto mtl = std::make_unique<StdMat2>();
  mtl->SetOpacity(0.4f);
  sc.setLights({desc.get()});
  // In shadow mode the lights are not added up: the colour stays black although a light is set,
  // and the transparency is 1 - 0.4 = 0.6.
  sc.mode = SCMODE_SHADOW;
  mtl->Shade(sc);
  EXPECT_EQ(sc.out.c, Color());
  EXPECT_NEAR(sc.out.t.g, 0.6f, kEps);
}

// A 2 x 2 image: top row red, green; bottom row blue, white.
Bitmap *checker() {
  BitmapInfo bi;
  bi.SetWidth(2);
  bi.SetHeight(2);
  bi.SetType(BMM_FLOAT_RGBA_32);
  Bitmap *bm = TheManager->Create(&bi);
  // Row 0 is the top of the image. The float format keeps these values exact, so blends of them
  // can be compared closely.
  BMM_Color_fl top[2] = {{1, 0, 0, 1}, {0, 1, 0, 1}}, bottom[2] = {{0, 0, 1, 1}, {1, 1, 1, 1}};
  bm->PutPixels(0, 0, 2, top);
  bm->PutPixels(0, 1, 2, bottom);
  return bm;
}

TEST(BitmapTex, LooksUpBilinearlyWithTilingAndWrap) {
  auto tex = std::unique_ptr<BitmapTex>(new BitmapTex);
  tex->SetBitmap(checker());
  TestShadeContext sc;
  // u runs right and v runs up, so v = 0.75 is the centre of the top row, and pixel centres lie at
  // 0.25 and 0.75. A coordinate of 0 falls halfway between the last and the first pixel, which is
  // why the corner blends all four. Tiling scales from 0, not from the middle: 0.375 * 2 = 0.75 is
  // the right pixel, while scaling about 0.5 would give 0.25, the left one.
  struct Case {
    const char *name;
    Point3 uvw;
    float uTiling;
    AColor expected;
  } cases[] = {
      {"top left pixel centre", Point3(0.25f, 0.75f, 0.0f), 1.0f, AColor(1.0f, 0.0f, 0.0f, 1.0f)},
      {"bottom right pixel centre", Point3(0.75f, 0.25f, 0.0f), 1.0f, AColor(1.0f, 1.0f, 1.0f, 1.0f)},
      {"middle blends all four", Point3(0.5f, 0.5f, 0.0f), 1.0f, AColor(0.5f, 0.5f, 0.5f, 1.0f)},
      {"corner wraps to the four pixels", Point3(0.0f, 0.0f, 0.0f), 1.0f, AColor(0.5f, 0.5f, 0.5f, 1.0f)},
      {"between top pixels", Point3(0.5f, 0.75f, 0.0f), 1.0f, AColor(0.5f, 0.5f, 0.0f, 1.0f)},
      {"repeat beyond 0..1", Point3(1.75f, -0.75f, 0.0f), 1.0f, AColor(1.0f, 1.0f, 1.0f, 1.0f)},
      {"tiling 2 lands on the right pixel", Point3(0.375f, 0.75f, 0.0f), 2.0f, AColor(0.0f, 1.0f, 0.0f, 1.0f)},
      {"no number reads as 0", Point3(std::nanf(""), 0.0f, 0.0f), 1.0f, AColor(0.5f, 0.5f, 0.5f, 1.0f)},
      {"tiled beyond the float range reads as 0", Point3(3.0f, 0.0f, 0.0f), 3e38f, AColor(0.5f, 0.5f, 0.5f, 1.0f)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The texture is shared by all cases, so each one sets its tiling, also where it is 1.
    tex->GetParamBlock(0)->SetValue(bmtex_uTiling, 0, c.uTiling);
    sc.uvw = c.uvw;
    AColor got = tex->EvalColor(sc);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-5f);
  }
}

// The viewport's texture of a bitmap texture: its image, its repeat and its coordinates.
TEST(BitmapTex, GivesTheViewportItsImageTilingAndCoordinates) {
  auto tex = std::unique_ptr<BitmapTex>(new BitmapTex);
  HeadlessTextures display;
  Interval valid = FOREVER;
  // Without an image there is nothing to display, and the answer is null instead of an empty
  // bitmap.
  EXPECT_EQ(tex->GetVPDisplayBitmap(0, valid), nullptr);
  tex->SetBitmap(checker());
  IParamBlock2 *block = tex->GetParamBlock(0);
  block->SetValue(bmtex_mapChannel, 0, 3);
  block->SetValue(bmtex_uTiling, 0, 2.0f);
  block->SetValue(bmtex_vOffset, 0, 0.5f);
  Bitmap *image = tex->GetVPDisplayBitmap(0, valid);
  ASSERT_NE(image, nullptr);
  TexHandle *handle = display.CreateHandle(image);
  // The display image is the caller's to release. The texture is read after this, so the handle
  // must not depend on the image, and the map's own bitmap must survive as well.
  image->DeleteThis();
  const HeadlessTextures::Texture &texture = display.live().at(handle->GetHandle());
  ASSERT_EQ(texture.width, 2);
  ASSERT_EQ(texture.height, 2);
  for (int i = 0; i < 4; ++i) {
    BMM_Color_fl original;
    // The texture's pixels run row by row from the top, so index i is column i % 2 of row i / 2.
    tex->GetBitmap(0)->GetPixels(i % 2, i / 2, 1, &original);
    EXPECT_EQ(texture.pixels[static_cast<size_t>(i)].r, original.r) << i;
    EXPECT_EQ(texture.pixels[static_cast<size_t>(i)].g, original.g) << i;
  }
  TextureInfo info;
  display.GetGfxTexInfoFromTexmap(0, info, tex.get());
  EXPECT_EQ(info.mapChannel, 3);
  EXPECT_EQ(info.tiling, U_WRAP | V_WRAP);
  // The matrix maps u to 2u, from the tiling, and v to v + 0.5, from the offset.
  EXPECT_EQ(info.textTM.GetRow(0), Point3(2.0f, 0.0f, 0.0f));
  EXPECT_EQ(info.textTM.GetTrans(), Point3(0.0f, 0.5f, 0.0f));
  handle->DeleteThis();
  EXPECT_TRUE(display.live().empty());
}

TEST(BitmapTex, WithoutImageIsBlack) {
  auto tex = std::unique_ptr<BitmapTex>(new BitmapTex);
  TestShadeContext sc;
  // Black but opaque: alpha is 1 even with no image.
  EXPECT_EQ(tex->EvalColor(sc), AColor(0.0f, 0.0f, 0.0f, 1.0f));
  tex->SetMapName("/nonexistent/kelo/missing.png");
  // A file that cannot be loaded gives 0 and leaves the map without a bitmap, so it keeps working
  // as an empty one.
  EXPECT_EQ(tex->LoadMapFiles(0), 0);
  EXPECT_EQ(tex->GetBitmap(0), nullptr);
}

// The names EnumAuxFiles reports, in order.
class RecordedNames : public NameEnumCallback {
public:
  std::vector<std::string> names;
  void RecordName(const char *name) override { names.push_back(name); }
};

TEST(BitmapTex, ReportsItsFileAndAMaterialAsksItsMapsUnlessToldNotTo) {
  TempFolder folder("kelo-host-auxfiles");
  const std::string present = folder / "present.png";
  const std::string missing = folder / "missing.png";
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // cases run. Its content is no image; reporting depends on whether the file exists, not on
  // whether it can be read.
  std::ofstream(present) << "x";
  auto mtl = std::make_unique<StdMat2>();
  auto *tex = new BitmapTex;
  mtl->SetSubTexmap(mtl->StdIDToChannel(ID_DI), tex);
  const DWORD missingOnly = FILE_ENUM_MISSING_ONLY | FILE_ENUM_RENDER;
  // With the missing-only flag a file that exists is left out; without it the file is reported
  // too. Under the don't-recurse flag the material does not ask its maps, while the map itself
  // still answers. An empty name is reported by neither.
  const struct {
    std::string file;
    DWORD flags;
    std::vector<std::string> fromMap, fromMaterial;
  } cases[] = {
      {missing, missingOnly, {missing}, {missing}},
      {missing, missingOnly | FILE_ENUM_DONT_RECURSE | FILE_ENUM_SKIP_INDIRECT, {missing}, {}},
      {present, missingOnly, {}, {}},
      {present, 0, {present}, {present}},
      {"", 0, {}, {}},
  };
  for (const auto &c : cases) {
    tex->SetMapName(c.file.c_str());
    RecordedNames fromMap, fromMaterial;
    tex->EnumAuxFiles(fromMap, c.flags);
    mtl->EnumAuxFiles(fromMaterial, c.flags);
    EXPECT_EQ(fromMap.names, c.fromMap) << c.file << " " << c.flags;
    EXPECT_EQ(fromMaterial.names, c.fromMaterial) << c.file << " " << c.flags;
  }
}

TEST_F(LightFixture, DiffuseMapReplacesTheDiffuseColourUnlessSwitchedOff) {
  addLight(OMNI_LGT, Point3(0.0f, 0.0f, 5.0f));
  update();
  auto mtl = std::make_unique<StdMat2>();
  mtl->SetDiffuse(Color(0.2f, 0.2f, 0.2f));
  auto *tex = new BitmapTex;
  tex->SetBitmap(checker());
  mtl->SetSubTexmap(mtl->StdIDToChannel(ID_DI), tex);
  EXPECT_EQ(mtl->GetMapState(ID_DI), MAPSTATE_ON);
  EXPECT_EQ(mtl->GetMapState(ID_RR), MAPSTATE_NONE);
  EXPECT_EQ(mtl->Requirements(-1), MTLREQ_UV);
  sc.setLights({desc.get()});
  // The centre of the top right pixel, which is green. Its red of 0 also shows that the map
  // replaces the 0.2 diffuse colour and is not added to it.
  sc.uvw = Point3(0.75f, 0.75f, 0.0f);
  mtl->Shade(sc);
  // Green pixel, N . L = 1, no ambient.
  EXPECT_NEAR(sc.out.c.g, 1.0f, kEps);
  EXPECT_NEAR(sc.out.c.r, 0.0f, kEps);
  sc.doMaps = FALSE;
  mtl->Shade(sc);
  EXPECT_NEAR(sc.out.c.r, 0.2f, kEps);
  sc.doMaps = TRUE;
  // Switching the map off keeps it in its slot, so the state is OFF and not NONE, and shading
  // falls back to the plain diffuse colour.
  mtl->EnableMap(ID_DI, FALSE);
  EXPECT_EQ(mtl->GetMapState(ID_DI), MAPSTATE_OFF);
  mtl->Shade(sc);
  EXPECT_NEAR(sc.out.c.r, 0.2f, kEps);
}

TEST_F(LightFixture, MultiMaterialShadesTheSlotOfTheFaceId) {
  addLight(OMNI_LGT, Point3(0.0f, 0.0f, 5.0f));
  update();
  auto multi = std::make_unique<MultiMtl>();
  multi->SetNumSubMtls(2);
  auto *red = new StdMat2, *blue = new StdMat2;
  red->SetDiffuse(Color(1.0f, 0.0f, 0.0f));
  blue->SetDiffuse(Color(0.0f, 0.0f, 1.0f));
  // Two-sidedness marks the blue slot, so the requirements below show which slots were counted.
  blue->SetTwoSided(TRUE);
  multi->SetSubMtl(0, red);
  multi->SetSubMtl(1, blue);
  IParamBlock2 *pb = multi->GetParamBlock(0);
  // Slot 1 now answers to id 7. Requirements takes such an id and looks up its slot, or -1 to
  // combine the slots.
  pb->SetValue(multi_ids, 0, 7, 1);
  EXPECT_EQ(multi->Requirements(-1), MTLREQ_2SIDE);
  EXPECT_EQ(multi->Requirements(7), MTLREQ_2SIDE);
  sc.setLights({desc.get()});
  struct Case {
    int mtlNum;
    // Id 9 belongs to no slot, yet the face is still shaded, here by the blue one.
    Color expected;
  } cases[] = {{0, Color(1.0f, 0.0f, 0.0f)}, {7, Color(0.0f, 0.0f, 1.0f)}, {9, Color(0.0f, 0.0f, 1.0f)}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mtlNum);
    sc.mtlNum = c.mtlNum;
    multi->Shade(sc);
    EXPECT_EQ(sc.out.c, c.expected);
  }
  // An id changed after shading counts; of two slots with one id, the first shades.
  pb->SetValue(multi_ids, 0, 7, 0);
  sc.mtlNum = 7;
  multi->Shade(sc);
  EXPECT_EQ(sc.out.c, Color(1.0f, 0.0f, 0.0f));
  // Slot 0 gives id 7 back, so it belongs to slot 1 alone, which is then switched off. The face
  // turns black instead of falling back to another slot, and the slot's two-sided requirement no
  // longer counts.
  pb->SetValue(multi_ids, 0, 0, 0);
  pb->SetValue(multi_ons, 0, 0, 1);
  sc.mtlNum = 7;
  multi->Shade(sc);
  EXPECT_EQ(sc.out.c, Color());
  EXPECT_EQ(multi->Requirements(-1), 0u);
}

TEST_F(LightFixture, MaterialListGrownThroughTheBlockGivesSlotsThatAreOn) {
  // A scene description sets only "materialList": the slots it adds must shade, not stay off.
  addLight(OMNI_LGT, Point3(0.0f, 0.0f, 5.0f));
  update();
  auto multi = std::make_unique<MultiMtl>();
  IParamBlock2 *pb = multi->GetParamBlock(0);
  // Growing the material list has to grow the ids and switches with it. Each new slot gets its own
  // index as id, so slot 1 answers to id 1.
  pb->SetCount(multi_mtls, 2);
  auto *red = new StdMat2, *green = new StdMat2;
  red->SetDiffuse(Color(1.0f, 0.0f, 0.0f));
  green->SetDiffuse(Color(0.0f, 1.0f, 0.0f));
  multi->SetSubMtl(0, red);
  multi->SetSubMtl(1, green);
  EXPECT_EQ(pb->Count(multi_ons), 2);
  EXPECT_EQ(pb->GetInt(multi_ids, 0, 1), 1);
  sc.setLights({desc.get()});
  sc.mtlNum = 1;
  multi->Shade(sc);
  EXPECT_EQ(sc.out.c, Color(0.0f, 1.0f, 0.0f));
  // Shrinking through the material works in the other direction and cuts the block's lists as
  // well.
  multi->SetNumSubMtls(1);
  EXPECT_EQ(pb->Count(multi_ids), 1);
}

} // namespace
