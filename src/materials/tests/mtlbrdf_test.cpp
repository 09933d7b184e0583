#include "materials/mtlbrdf.h"

#include "materials/glossylobesampler.h"
#include "materials/tangentframe.h"
#include "materialsfixture.h"
#include "sobrane/kelovolume.h"
#include "sobrane/shadefragment.h"
#include "sobrane/testing/expectnear.h"
#include "sobrane/testing/stubchannel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace materialstest {
namespace {

using KUtils::Matrix;

constexpr double piD = 3.14159265358979;
const Vector up(0.0f, 0.0f, 1.0f);

// A medium of a fixed index of refraction.
class TestVolume : public KUtils::KeloVolume {
public:
  explicit TestVolume(float ior) : ior(ior) {}
  void shade(KUtils::KeloContext&) override {}
  float getIOR() override { return ior; }
  float getMaxFog() override { return 1.0f; }
  float ior;
};

// A surface whose object x axis lies along world y.
class TurnedSurfaceData : public KUtils::SurfaceDataInterface {
public:
  explicit TurnedSurfaceData(InterfaceHolder* owner) : owner(owner) {}
  InterfaceHolder* getOwner() override { return owner; }
  Vector getObjectPoint(const KUtils::KeloContext&) override { return Vector(0.0f, 0.0f, 0.0f); }
  Vector worldToObjectVector(const KUtils::KeloContext&, const Vector& v) override { return Vector(v.y, -v.x, v.z); }
  Vector worldToObjectPoint(const KUtils::KeloContext&, const Vector& p) override { return p; }
  Vector objectToWorldVector(const KUtils::KeloContext&, const Vector& v) override { return Vector(-v.y, v.x, v.z); }
  Vector objectToWorldPoint(const KUtils::KeloContext&, const Vector& p) override { return p; }
  Vector getVelocity(const KUtils::KeloContext&) override { return Vector(0.0f, 0.0f, 0.0f); }
  Vector getWorldPoint(const KUtils::KeloContext& context) override { return context.hit.point; }

private:
  InterfaceHolder* owner;
};

class TurnedSurfaceHolder : public InterfaceHolder {
public:
  TurnedSurfaceData data{this};
  OwnedInterface* findInterface(uint64_t id) override {
    return id == KUtils::SurfaceDataInterface::id ? &data : InterfaceHolder::findInterface(id);
  }
};

bool finite(const CoreColor& c) { return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b); }
bool finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

class BRDFTest : public MaterialsFixture {
protected:
  // A one-sided BRDF seen along view at the fixture's hit, its material normals n and ng (the
  // context's own, or reversed with facing set for a back-side hit), set up for side 0.
  template <class Variant>
  TestBRDF<Variant>& setUp(TestBRDF<Variant>& brdf, const Vector& view, const Vector& n = up, const Vector& ng = up) {
    setHit(view, n, ng);
    const bool back = view * ng > 0.0f;
    brdf.normal = back ? -n : n;
    brdf.geomNormal = back ? -ng : ng;
    brdf.facing = back;
    brdf.normalUnflipped = n;
    brdf.geomNormalUnflipped = ng;
    brdf.facingUnflipped = back;
    brdf.setupContext(*context);
    return brdf;
  }
  // setupBasis on the context's own normals, as the material's own path calls it.
  template <class Variant>
  void setUpBasis(TestBRDF<Variant>& brdf, const Vector& view, const Vector& n = up, const Vector& ng = up) {
    setUp(brdf, view, n, ng);
    brdf.setupBasis();
  }
};

TEST(MtlBRDF, LobeExponentsOfTheVariants) {
  TestBRDF<PhongBRDF> phong;
  TestBRDF<BlinnBRDF> blinn;
  TestBRDF<WardBRDF> ward;
  const float expectedCosinePower = 1.0f / std::pow(0.5f, 3.5f) - 1.0f;
  EXPECT_FLOAT_EQ(phong.lobeExponent(0.5f), expectedCosinePower);
  EXPECT_FLOAT_EQ(blinn.lobeExponent(0.5f), expectedCosinePower);
  EXPECT_FLOAT_EQ(ward.lobeExponent(0.5f), 0.25f);
  EXPECT_FLOAT_EQ(ward.lobeExponent(0.8f), 0.04f);
}

// Below the float 0.99999 a glossiness is a lobe, at it a mirror; every variant's refraction lobe
// is a cosine power. The light-colour estimate has its own threshold, 0.999999.
TEST_F(BRDFTest, GlossinessBelowTheMirrorThresholdIsALobe) {
  const float justBelow = std::nextafter(MtlBRDF::mirrorGlossiness, 0.0f);
  TestBRDF<PhongBRDF> phong;
  TestBRDF<BlinnBRDF> blinn;
  TestBRDF<WardBRDF> ward;
  for (MtlBRDF* brdf : std::initializer_list<MtlBRDF*>{&phong, &blinn, &ward}) {
    brdf->specularOn = 1;
    brdf->reflectionGlossiness = brdf->hilightGlossiness = brdf->refractionGlossiness = justBelow;
    brdf->setupContext(*context);
    EXPECT_EQ(brdf->setupGlossyReflection, 1);
    EXPECT_FLOAT_EQ(brdf->setupReflectionExponent, brdf->lobeExponent(justBelow));
    EXPECT_EQ(brdf->setupHilightOn, 1);
    EXPECT_FLOAT_EQ(brdf->setupHilightExponent, brdf->lobeExponent(justBelow));
    EXPECT_EQ(brdf->glossyRefraction, 1);
    EXPECT_FLOAT_EQ(brdf->refractionExponent, cosinePowerExponent(justBelow));

    brdf->reflectionGlossiness = brdf->hilightGlossiness = brdf->refractionGlossiness = MtlBRDF::mirrorGlossiness;
    brdf->setupContext(*context);
    EXPECT_EQ(brdf->setupGlossyReflection, 0);
    EXPECT_EQ(brdf->setupHilightOn, 0);
    EXPECT_EQ(brdf->glossyRefraction, 0);
  }
  ward.specularOn = 0;
  ward.hilightGlossiness = 0.5f;
  ward.setupContext(*context);
  EXPECT_EQ(ward.setupHilightOn, 0);

  phong.diffuseFilter = CoreColor(0.1f, 0.1f, 0.1f);
  phong.reflectionFilter = CoreColor(0.2f, 0.2f, 0.2f);
  phong.refractionFilter = CoreColor(0.4f, 0.4f, 0.4f);
  struct Case {
    float hilight, refraction, expected;
  };
  const Case cases[] = {{0.9999985f, 0.9999985f, 0.7f},
                        {MtlBRDF::lightingGlossiness, 0.5f, 0.5f},
                        {0.5f, MtlBRDF::lightingGlossiness, 0.3f},
                        {1.0f, 1.0f, 0.1f}};
  for (const Case& c : cases) {
    phong.hilightGlossiness = c.hilight;
    phong.refractionGlossiness = c.refraction;
    CoreColor weight(2.0f, 2.0f, 2.0f);
    const CoreColor estimate = phong.getLightingColor(weight);
    EXPECT_FLOAT_EQ(estimate.g, 2.0f * c.expected);
    expectEqualColor(weight, black);
  }
  CoreColor weight(3.0f, 3.0f, 3.0f);
  expectEqualColor(phong.getDiffuseColor(weight), CoreColor(0.3f, 0.3f, 0.3f));
  expectEqualColor(weight, black);
}

// A one-sided BRDF has no side 1; of a two-sided one the side that the hit faces answers, the back
// with the normals reversed and seen from the front.
TEST_F(BRDFTest, GetBRDFAnswersTheSideTheHitFaces) {
  struct Case {
    int twoSided, facing, side;
    bool answers;
    float normalZ;
    int facingUnflipped;
  };
  const Case cases[] = {{0, 0, 0, true, 1.0f, 0}, {0, 1, 0, true, 1.0f, 1}, {0, 0, 1, false, 0.0f, 0},
                        {0, 1, 1, false, 0.0f, 0}, {1, 0, 0, true, 1.0f, 0}, {1, 0, 1, false, 0.0f, 0},
                        {1, 1, 0, false, 0.0f, 0}, {1, 1, 1, true, -1.0f, 0}};
  for (const Case& c : cases) {
    TestBRDF<BlinnBRDF> brdf;
    setUp(brdf, viewAtAngle(20.0f));
    brdf.twoSided = c.twoSided;
    brdf.facing = c.facing;
    brdf.normal = brdf.geomNormal = up;
    KUtils::BRDFSampler* side = brdf.getBRDF(c.side);
    EXPECT_EQ(brdf.side, c.side);
    EXPECT_EQ(side != nullptr, c.answers) << c.twoSided << c.facing << c.side;
    if (!side) continue;
    EXPECT_EQ(side, static_cast<KUtils::BRDFSampler*>(&brdf));
    expectNearVector(side->getNormal(), up * c.normalZ);
    expectNearVector(brdf.geomNormalUnflipped, up * c.normalZ);
    EXPECT_EQ(brdf.facingUnflipped, c.facingUnflipped);
  }
}

// The refraction rule as setupBasis applies it, through glass of index 1.5 or from a denser
// medium into a thinner one (index 0.5), with the context told of total internal reflection.
TEST_F(BRDFTest, RefractionRuleBendsReflectsAndLimitsTheSine) {
  struct Case {
    const char* name;
    Vector view;
    float ior;
    Vector expected;
    int reflected;
  };
  const float sin45 = std::sqrt(0.5f);
  const float enteringSine = sin45 / 1.5f;
  const float leavingSine = std::sin(41.0f * 3.14159265f / 180.0f) * 1.5f;
  const Vector beyondCritical = viewAtAngle(180.0f - 42.0f);
  const Case cases[] = {
      {"along the normal", Vector(0.0f, 0.0f, -1.0f), 1.5f, Vector(0.0f, 0.0f, -1.0f), 0},
      {"entering glass", viewAtAngle(45.0f), 1.5f, Vector(enteringSine, 0.0f, -std::sqrt(1.0f - enteringSine * enteringSine)), 0},
      {"leaving below the critical angle", viewAtAngle(180.0f - 41.0f), 1.5f,
       Vector(leavingSine, 0.0f, std::sqrt(1.0f - leavingSine * leavingSine)), 0},
      {"leaving beyond the critical angle", beyondCritical, 1.5f, Vector(beyondCritical.x, 0.0f, -beyondCritical.z), 1},
      {"entering with a sine above 1", viewAtAngle(45.0f), 0.5f, Vector(0.95f, 0.0f, -std::sqrt(1.0f - 0.95f * 0.95f)), 0},
  };
  for (const Case& c : cases) {
    TestBRDF<PhongBRDF> brdf;
    brdf.refractionColor = white;
    brdf.refractionIOR = c.ior;
    brdf.reflectOnBack = 1;
    context->totalInternalReflection = 1 - c.reflected;
    setUpBasis(brdf, c.view);
    expectNearVector(brdf.refractionDir, c.expected);
    EXPECT_EQ(brdf.totalInternalReflection, c.reflected) << c.name;
    EXPECT_EQ(context->totalInternalReflection, c.reflected) << c.name;
  }
}

// A shading normal that would mirror the view below the geometric surface gives way to the
// geometric normal, for the mirror and the refraction alike.
TEST_F(BRDFTest, MirrorBelowTheGeometricSurfaceTakesTheGeometricNormal) {
  TestBRDF<PhongBRDF> brdf;
  brdf.refractionColor = white;
  brdf.refractionIOR = 1.0f;
  const Vector view = viewAtAngle(80.0f);
  setUpBasis(brdf, view, KUtils::normalize(Vector(0.6f, 0.0f, 0.8f)), up);
  expectNearVector(brdf.reflectionDir, Vector(view.x, 0.0f, -view.z));
  expectNearVector(brdf.refractionDir, view);
}

// Unpolarised Fresnel reflectance of glass (index 1.5) at 0°, 45°, Brewster's angle and 75°.
TEST_F(BRDFTest, FresnelFactorOfGlass) {
  const float angles[] = {0.0f, 45.0f, 56.31f, 75.0f};
  const float expected[] = {0.0400f, 0.0502f, 0.0740f, 0.2531f};
  for (int i = 0; i < 4; i++) {
    TestBRDF<BlinnBRDF> brdf;
    brdf.fresnel = 1;
    brdf.fresnelIOR = brdf.refractionIOR = 1.5f;
    brdf.reflectionColor = CoreColor(0.5f, 1.0f, 1.0f);
    setUpBasis(brdf, viewAtAngle(angles[i]));
    EXPECT_NEAR(brdf.fresnelFactor, expected[i], 1e-4f) << angles[i];
    EXPECT_NEAR(brdf.reflectionFilter.r, 0.5f * expected[i], 1e-4f);
  }
}

TEST_F(BRDFTest, FresnelFactorIsZeroWithoutAnIndexStepOrBackReflection) {
  TestBRDF<BlinnBRDF> matched;
  matched.fresnel = 1;
  matched.fresnelIOR = 1.0000005f;
  matched.reflectionColor = white;
  setUpBasis(matched, viewAtAngle(60.0f));
  EXPECT_EQ(matched.fresnelFactor, 0.0f);
  expectEqualColor(matched.reflectionFilter, black);

  for (int reflectOnBack : {0, 1}) {
    TestBRDF<BlinnBRDF> back;
    back.reflectionColor = white;
    back.reflectOnBack = reflectOnBack;
    setUpBasis(back, viewAtAngle(170.0f));
    EXPECT_EQ(back.totalInternalReflection, 0);
    EXPECT_EQ(back.fresnelFactor, reflectOnBack ? 1.0f : 0.0f);
  }
}

// A view along the surface that still refracts (into a thinner medium) reflects fully, where the
// Fresnel formula would divide 0 by 0.
TEST_F(BRDFTest, GrazingViewReflectsFully) {
  TestBRDF<PhongBRDF> brdf;
  brdf.fresnel = 1;
  brdf.fresnelIOR = brdf.refractionIOR = 0.5f;
  brdf.reflectionColor = white;
  setUpBasis(brdf, Vector(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(brdf.totalInternalReflection, 0);
  EXPECT_EQ(brdf.fresnelFactor, 1.0f);
  expectEqualColor(brdf.reflectionFilter, white);
}

// Leaving glass beyond the critical angle, the refraction comes back as a mirror below the
// refraction depth limit, enabled by traceRefractions; at the limit nothing is reflected.
TEST_F(BRDFTest, TotalInternalReflectionTurnsRefractionIntoAMirrorBelowTheDepthLimit) {
  for (int depth : {4, 5}) {
    TestBRDF<WardBRDF> brdf;
    brdf.refractionIOR = brdf.fresnelIOR = 1.5f;
    brdf.fresnel = 1;
    brdf.refractionColor = CoreColor(0.2f, 0.4f, 0.6f);
    brdf.reflectionColor = CoreColor(0.9f, 0.9f, 0.9f);
    brdf.traceReflections = 1;
    brdf.traceRefractions = 0;
    brdf.reflectOnBack = 1;
    brdf.refractionMaxDepth = 5;
    brdf.reflectionGlossiness = brdf.hilightGlossiness = 0.5f;
    context->rayDepth = depth;
    setUpBasis(brdf, viewAtAngle(180.0f - 60.0f));
    ASSERT_EQ(brdf.totalInternalReflection, 1);
    EXPECT_EQ(brdf.refractionRelIOR, 1.0f);
    EXPECT_EQ(brdf.reflectionRelIOR, 1.0f);
    if (depth == 4) {
      EXPECT_EQ(brdf.fresnelFactor, 1.0f);
      expectEqualColor(brdf.reflectionFilter, CoreColor(0.2f, 0.4f, 0.6f));
      expectEqualColor(brdf.refractionFilter, black);
      EXPECT_EQ(brdf.reflectionOn, 0);
      EXPECT_EQ(brdf.glossyReflection, 0);
      EXPECT_EQ(brdf.hilightOn, 0);
      EXPECT_EQ(brdf.reflectionExponent, 1.0f);
    } else {
      EXPECT_EQ(brdf.fresnelFactor, 0.0f);
      expectEqualColor(brdf.reflectionFilter, black);
    }
  }
}

// The medium around the surface divides both indices; a back hit inside a foreign medium sees
// that medium on both sides; inside its own medium, the medium around it counts.
TEST_F(BRDFTest, OuterMediumSetsTheRelativeIndices) {
  TestVolume water(1.25f), own(1.5f);
  TestBRDF<PhongBRDF> front;
  front.refractionIOR = 1.5f;
  front.fresnelIOR = 2.0f;
  front.volume = &own;
  context->openVolume(&water);
  setUpBasis(front, viewAtAngle(30.0f));
  EXPECT_FLOAT_EQ(front.refractionRelIOR, 1.2f);
  EXPECT_FLOAT_EQ(front.reflectionRelIOR, 1.6f);

  TestBRDF<PhongBRDF> foreign;
  foreign.refractionIOR = 1.5f;
  foreign.fresnelIOR = 2.0f;
  foreign.volume = &own;
  foreign.reflectOnBack = 1;
  setUpBasis(foreign, viewAtAngle(170.0f));
  EXPECT_FLOAT_EQ(foreign.refractionRelIOR, 1.0f);
  EXPECT_FLOAT_EQ(foreign.reflectionRelIOR, 1.0f);

  // Leaving the object's own medium from a ray spawned inside it, with water around the object.
  RayContext& inside = spawn();
  inside.openVolume(&own);
  inside.viewDir = viewAtAngle(170.0f);
  inside.hit.normal = inside.hit.geomNormal = up;
  TestBRDF<PhongBRDF> leaving;
  leaving.refractionIOR = 1.5f;
  leaving.fresnelIOR = 2.0f;
  leaving.volume = &own;
  leaving.normalUnflipped = leaving.geomNormalUnflipped = up;
  leaving.facingUnflipped = 1;
  leaving.setupContext(inside);
  leaving.setupBasis();
  EXPECT_FLOAT_EQ(leaving.refractionRelIOR, 1.2f);
  EXPECT_FLOAT_EQ(leaving.reflectionRelIOR, 1.6f);
}

// Reflection takes its energy from refraction, and both from diffuse: per channel, or by the
// average of the three.
TEST_F(BRDFTest, EnergySplitsBetweenReflectionRefractionAndDiffuse) {
  struct Case {
    int mode, reflectionTakes, refractionTakes;
    CoreColor refraction, diffuse;
  };
  const Case cases[] = {
      {0, 1, 1, {0.25f, 0.4f, 0.1f}, {0.25f, 0.4f, 0.1f}},
      {1, 1, 1, {0.25f, 0.25f, 0.25f}, {0.25f, 0.25f, 0.25f}},
      {0, 0, 1, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}},
      {0, 1, 0, {0.25f, 0.4f, 0.1f}, {0.5f, 0.8f, 0.2f}},
      {0, 0, 0, {0.5f, 0.5f, 0.5f}, {1.0f, 1.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    TestBRDF<BlinnBRDF> brdf;
    brdf.diffuseColor = white;
    brdf.reflectionColor = CoreColor(0.5f, 0.2f, 0.8f);
    brdf.refractionColor = CoreColor(0.5f, 0.5f, 0.5f);
    brdf.preservationMode = c.mode;
    brdf.traceReflectionsOption = c.reflectionTakes;
    brdf.traceRefractionsOption = c.refractionTakes;
    setUpBasis(brdf, viewAtAngle(30.0f));
    expectNearVector(Vector(brdf.refractionFilter.r, brdf.refractionFilter.g, brdf.refractionFilter.b),
                     Vector(c.refraction.r, c.refraction.g, c.refraction.b), 1e-6f);
    expectNearVector(Vector(brdf.diffuseFilter.r, brdf.diffuseFilter.g, brdf.diffuseFilter.b),
                     Vector(c.diffuse.r, c.diffuse.g, c.diffuse.b), 1e-6f);
  }
}

// Seen from the back, a translucent material shows its translucency colour: as diffuse for the
// hard and hybrid models, split by the refraction glossiness for the soft one. Rays that are
// themselves a translucent refraction (flag 0x40) see the hybrid and soft back sides as usual.
TEST_F(BRDFTest, TranslucentBackSide) {
  struct Case {
    int type;
    unsigned flags;
    bool back;
    CoreColor diffuse, refraction, reflection;
  };
  const CoreColor t(0.6f, 0.4f, 0.2f);
  const CoreColor usualDiffuse(0.5f, 0.5f, 0.5f), usualRefraction(0.5f, 0.5f, 0.5f);
  const Case cases[] = {
      {1, 0, true, t, black, black},
      {1, 0x40, true, t, black, black},
      {3, 0, true, t, black, black},
      {2, 0, true, t * 0.75f, t * 0.25f, black},
      {2, 0x40, true, usualDiffuse, usualRefraction, black},
      {3, 0x40, true, usualDiffuse, usualRefraction, black},
      {1, 0, false, usualDiffuse, usualRefraction, white},
      {0, 0, true, usualDiffuse, usualRefraction, black},
  };
  for (const Case& c : cases) {
    TestBRDF<PhongBRDF> brdf;
    brdf.diffuseColor = white;
    brdf.reflectionColor = white;
    brdf.refractionColor = CoreColor(0.5f, 0.5f, 0.5f);
    brdf.translucencyColor = t;
    brdf.translucencyType = c.type;
    brdf.refractionGlossiness = 0.25f;
    brdf.refractionIOR = 1.0f;
    brdf.traceReflectionsOption = 0;
    context->rayFlags = c.flags;
    setUpBasis(brdf, viewAtAngle(c.back ? 160.0f : 20.0f));
    expectEqualColor(brdf.diffuseFilter, c.diffuse);
    expectEqualColor(brdf.refractionFilter, c.refraction);
    expectEqualColor(brdf.reflectionFilter, c.reflection);
  }
}

void expectNearMatrix(const Matrix& a, const Matrix& b, float eps = 1e-5f) {
  for (int i = 0; i < 3; i++) expectNearVector(a[i], b[i], eps);
}

TEST_F(BRDFTest, IsotropicFrameHasNoStretch) {
  TestBRDF<WardBRDF> brdf;
  setUpBasis(brdf, viewAtAngle(30.0f));
  expectNearMatrix(brdf.stretch, KUtils::identityMatrix, 0.0f);
  expectNearMatrix(brdf.unstretch, KUtils::identityMatrix, 0.0f);
  Vector a, b;
  tangentFrame(up, a, b);
  expectNearVector(brdf.stretchedBasis[0], a, 0.0f);
  expectNearVector(brdf.stretchedBasis[1], b, 0.0f);
  expectNearVector(brdf.stretchedBasis[2], up, 0.0f);
  const Vector h(0.3f, -0.2f, 0.9f);
  expectNearVector(h * brdf.localFromWorld, Vector(h * a, h * b, h * up));
}

// The tangent pair of each source, rotated and stretched: a along the object's x axis turned into
// world space, or along the map channel's U; k < 0 shortens a and lengthens b, k > 0 the reverse;
// a pair without area falls back to the isotropic pair; ±1 stays finite.
TEST_F(BRDFTest, AnisotropicFrameFromEachTangentSource) {
  drivertest::TestShadeData shadeData;  // U along x, V along y
  TurnedSurfaceHolder turned;           // object x along world y
  Vector isoA, isoB;
  tangentFrame(up, isoA, isoB);
  struct Case {
    const char* name;
    int derivation, axis;
    InterfaceHolder* surface;
    float k, rotation;
    Vector a, b;  // before the stretch
  };
  const Vector x(1.0f, 0.0f, 0.0f), y(0.0f, 1.0f, 0.0f);
  const Case cases[] = {
      {"object x axis", 0, 0, nullptr, -0.5f, 0.0f, y, x},
      {"object x axis, stretched the other way", 0, 0, nullptr, 0.5f, 0.0f, y, x},
      {"object x axis turned into world y", 0, 0, &turned, 0.5f, 0.0f, -x, y},
      {"object x axis rotated by 90 degrees", 0, 0, nullptr, 0.5f, 90.0f, -x, y},
      {"map channel bases", 1, 0, nullptr, -0.25f, 0.0f, x, y},
      {"object z axis along the normal", 0, 2, nullptr, 0.5f, 0.0f, isoA, isoB},
  };
  for (const Case& c : cases) {
    TestBRDF<BlinnBRDF> brdf;
    brdf.anisotropy = c.k;
    brdf.anisotropyRotation = c.rotation;
    brdf.anisotropyDerivation = c.derivation;
    brdf.anisotropyAxis = c.axis;
    brdf.anisotropyChannel = 1;
    context->hit.surfaceData = c.surface;
    context->hit.shadeData = &shadeData;
    setUpBasis(brdf, viewAtAngle(30.0f));
    const float along = c.k <= 0.0f ? 1.0f + c.k : 1.0f / (1.0f - c.k);
    const float across = c.k <= 0.0f ? 1.0f / (1.0f + c.k) : 1.0f - c.k;
    SCOPED_TRACE(c.name);
    expectNearVector(brdf.stretchedBasis[0], c.a * along);
    expectNearVector(brdf.stretchedBasis[1], c.b * across);
    expectNearVector(brdf.stretchedBasis[2], up);
    expectNearVector(c.a * brdf.stretch, c.a * along);
    expectNearMatrix(brdf.stretch * brdf.unstretch, KUtils::identityMatrix);
    expectNearVector(brdf.stretchedBasis[0] * brdf.localFromWorld, x);
  }
  for (float k : {-1.0f, 1.0f}) {
    TestBRDF<PhongBRDF> brdf;
    brdf.anisotropy = k;
    brdf.anisotropyAxis = 0;
    context->hit.surfaceData = nullptr;
    setUpBasis(brdf, viewAtAngle(30.0f));
    for (const Vector& v : brdf.stretchedBasis) EXPECT_TRUE(finite(v));
    for (const Matrix* m : {&brdf.localFromWorld, &brdf.stretch, &brdf.unstretch})
      for (int i = 0; i < 3; i++) EXPECT_TRUE(finite((*m)[i]));
  }
}

// Diffuse light is (2 - r)·cosL^(1 - r)/2 (Lambert at r = 0), weighed by the power heuristic when
// the core asks for it; the light colours are emptied and the result collected until flushed.
TEST_F(BRDFTest, EvalDiffuseLight) {
  const Vector toward = KUtils::normalize(Vector(0.3f, 0.2f, 0.8f));
  const float cosL = toward * up;
  for (float r : {0.0f, 0.5f, 1.0f}) {
    for (int weighed : {0, 1}) {
      data.diffuseLightWeighting = weighed;
      TestBRDF<BlinnBRDF> brdf;
      brdf.diffuseColor = CoreColor(0.5f, 1.0f, 0.25f);
      brdf.diffuseRoughness = r;
      setUpBasis(brdf, viewAtAngle(30.0f));
      EXPECT_EQ(brdf.diffuseLightWeighting, weighed);
      CoreColor light(2.0f, 2.0f, 2.0f), unshadowed(3.0f, 3.0f, 3.0f);
      const float k = 1.5f;
      float v = r == 0.0f ? cosL : (2.0f - r) * std::pow(cosL, 1.0f - r) * 0.5f;
      if (weighed) v *= k * k / (4.0f * cosL * cosL + k * k);
      const CoreColor result = brdf.eval(*context, toward, light, unshadowed, k, 1);
      EXPECT_NEAR(result.g, 2.0f * v, 1e-5f);
      EXPECT_NEAR(result.r, 1.0f * v, 1e-5f);
      expectEqualColor(light, black);
      expectEqualColor(unshadowed, black);
      expectEqualColor(brdf.lightAccum, result);
    }
  }
  data.diffuseLightWeighting = 0;
  // Light from below the surface adds nothing.
  TestBRDF<BlinnBRDF> brdf;
  brdf.diffuseColor = white;
  setUpBasis(brdf, viewAtAngle(30.0f));
  CoreColor light = white, unshadowed = white;
  expectEqualColor(brdf.eval(*context, -toward, light, unshadowed, 1.0f, 3), black);
}

// Collected light is scaled, moved into the total on each flush, and written to the material's
// render channels when asked and the context has a fragment.
TEST_F(BRDFTest, FlushLightWritesTheTotalToTheMaterialsChannels) {
  StubChannel first(9001, KUtils::channelTypeColor), second(9002, KUtils::channelTypeColor),
      third(9003, KUtils::channelTypeColor);
  KUtils::RenderChannelList list;
  list.append(&first);
  list.append(&second);
  list.append(&third);
  KUtils::ChannelLayout layout;
  layout.init(list);
  std::vector<unsigned char> values(layout.getBlockSize(), 0);
  KUtils::ShadeFragment fragment;
  fragment.bind(&layout, values.data());
  const int channels[] = {2, 0};

  TestBRDF<PhongBRDF> brdf;
  brdf.diffuseColor = white;
  brdf.renderChannels = channels;
  brdf.renderChannelCount = 2;
  setUpBasis(brdf, Vector(0.0f, 0.0f, -1.0f));
  context->channels = &fragment;
  CoreColor light(1.0f, 2.0f, 3.0f), unshadowed = white;
  brdf.eval(*context, up, light, unshadowed, 1e18f, 1);
  brdf.scaleLight(0.5f);
  brdf.flushLight(0);
  expectEqualColor(brdf.lightTotal, CoreColor(0.5f, 1.0f, 1.5f));
  expectEqualColor(brdf.lightAccum, black);
  light = CoreColor(1.0f, 1.0f, 1.0f);
  brdf.eval(*context, up, light, unshadowed, 1e18f, 1);
  brdf.flushLight(1);
  CoreColor written[3];
  for (int i = 0; i < 3; i++) fragment.getChannelValue(i, &written[i]);
  expectEqualColor(written[0], CoreColor(1.5f, 2.0f, 2.5f));
  expectEqualColor(written[1], black);
  expectEqualColor(written[2], CoreColor(1.5f, 2.0f, 2.5f));
  context->channels = nullptr;
}

// The highlight is a specular part: rays flagged 0x200 get none, and GI rays only with reflective
// caustics.
TEST_F(BRDFTest, HighlightIsLeftOutWhereTheCoreSaysSo) {
  struct Case {
    unsigned evalFlags, setupFlags;
    int caustics;
    bool lit;
  };
  const Case cases[] = {{0, 0, 0, true}, {0x200, 0, 0, false}, {0, 0x10, 0, false}, {0, 0x10, 1, true}};
  for (const Case& c : cases) {
    data.params.gi_reflectCaustics = c.caustics;
    TestBRDF<PhongBRDF> brdf;
    brdf.reflectionColor = white;
    brdf.hilightGlossiness = 0.6f;
    context->rayFlags = c.setupFlags;
    setUpBasis(brdf, viewAtAngle(30.0f));
    RayContext& evaluating = spawn();
    evaluating.rayFlags = c.evalFlags;
    CoreColor light = white, unshadowed = white;
    const CoreColor result = brdf.eval(evaluating, brdf.reflectionDir, light, unshadowed, 1e18f, 2);
    EXPECT_EQ(result.r > 0.0f, c.lit);
  }
  data.params.gi_reflectCaustics = 0;
}

// Seen from the back through a glossy refraction, light from the front shines through as a lobe
// about the refraction direction, faded within 0.1 of the horizon and weighed like a highlight.
TEST_F(BRDFTest, TranslucentHighlightShinesThroughFromTheBack) {
  TestBRDF<BlinnBRDF> brdf;
  brdf.refractionColor = CoreColor(0.5f, 0.5f, 0.5f);
  brdf.refractionGlossiness = 0.6f;
  brdf.refractionIOR = 1.0f;
  brdf.specularOn = 0;
  setUpBasis(brdf, viewAtAngle(180.0f - 20.0f));
  ASSERT_EQ(brdf.glossyRefraction, 1);
  const float e = brdf.refractionExponent;
  for (float degrees : {10.0f, 30.0f, 87.0f}) {
    const Vector toward = KUtils::normalize(brdf.refractionDir * std::cos(degrees * 3.14159265f / 180.0f) +
                                            up * std::sin(degrees * 3.14159265f / 180.0f));
    const float c = toward * up;
    if (!(c > 0.0f)) continue;
    const float t = std::max(0.0f, toward * brdf.refractionDir);
    float v = (1.0f + e) * std::pow(t, e) * 0.5f;
    if (c < 0.1f) v *= 10.0f * c;
    const float k = 3.0f;
    v *= k * k / (4.0f * v * v + k * k);
    CoreColor light = white, unshadowed = white;
    EXPECT_NEAR(brdf.eval(*context, toward, light, unshadowed, k, 2).r, 0.5f * v, 1e-5f * (1.0f + v)) << degrees;
  }
  brdf.affectShadows = 1;
  CoreColor light = white, unshadowed = white;
  expectEqualColor(brdf.eval(*context, up, light, unshadowed, 1.0f, 2), black);
}

// For every variant the highlight towards a direction is half the density that the variant's
// lobe sampler writes for it, weighed against the light sample by k²/(4v² + k²).
TEST_F(BRDFTest, HighlightIsHalfTheLobeSamplersDensity) {
  std::mt19937 random(38u);
  std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
  TestBRDF<PhongBRDF> phong;
  TestBRDF<BlinnBRDF> blinn;
  TestBRDF<WardBRDF> ward;
  RayContext& child = spawn();
  int compared = 0;
  for (MtlBRDF* brdf : std::initializer_list<MtlBRDF*>{&phong, &blinn, &ward}) {
    for (int trial = 0; trial < 300; trial++) {
      const float glossiness = 0.3f + 0.6f * uniform(random);
      brdf->reflectionColor = white;
      brdf->reflectionGlossiness = brdf->hilightGlossiness = glossiness;
      const Vector view = viewAtAngle(85.0f * uniform(random));
      setHit(view, up, up);
      brdf->normalUnflipped = brdf->geomNormalUnflipped = up;
      brdf->facingUnflipped = 0;
      brdf->setupContext(*context);
      brdf->setupBasis();
      PhongLobeSampler phongLobe;
      BlinnLobeSampler blinnLobe;
      WardLobeSampler wardLobe;
      GlossyLobeSampler* lobe;
      if (brdf == &phong) {
        phongLobe.init(brdf->reflectionDir, brdf->reflectionExponent, brdf->stretch, white, up, up);
        lobe = &phongLobe;
      } else if (brdf == &blinn) {
        blinnLobe.exponent = brdf->reflectionExponent;
        blinnLobe.basis = brdf->stretchedBasis;
        blinnLobe.side = -1.0f;
        lobe = &blinnLobe;
      } else {
        wardLobe.roughness = brdf->reflectionExponent;
        wardLobe.basis = brdf->stretchedBasis;
        wardLobe.side = -1.0f;
        lobe = &wardLobe;
      }
      child.qmcSeed = random();
      child.qmcIndex = 0;
      int valid = 1;
      lobe->sample(*context, child, uniform(random), valid);
      if (!valid) continue;
      const Vector d = child.ray.dir;
      const float half = 0.5f * child.sampleDensity;
      const float k = std::pow(10.0f, 4.0f * uniform(random) - 1.0f);
      const float expected = half * k * k / (4.0f * half * half + k * k);
      const CoreColor v = brdf->evalHilight(std::max(0.0f, d * up), d, k);
      EXPECT_NEAR(v.r / expected, 1.0f, 5e-3f) << "glossiness " << glossiness << " view " << view.x;
      compared++;
    }
  }
  EXPECT_GT(compared, 600);
}

// The Phong and Blinn highlights reflect at most what arrives: ∫ v/π dω over the hemisphere is at
// most 1 (to the quadrature's resolution) at every view angle, and 1 where the lobe lies wholly
// above the surface.
TEST_F(BRDFTest, HighlightAlbedoIsAtMostOne) {
  TestBRDF<PhongBRDF> phong;
  TestBRDF<BlinnBRDF> blinn;
  for (MtlBRDF* brdf : std::initializer_list<MtlBRDF*>{&phong, &blinn}) {
    for (float glossiness : {0.3f, 0.5f, 0.7f, 0.9f, 0.95f}) {
      for (float viewDegrees : {0.0f, 30.0f, 60.0f, 80.0f, 89.0f}) {
        brdf->reflectionColor = white;
        brdf->hilightGlossiness = brdf->reflectionGlossiness = glossiness;
        setHit(viewAtAngle(viewDegrees), up, up);
        brdf->normalUnflipped = brdf->geomNormalUnflipped = up;
        brdf->facingUnflipped = 0;
        brdf->setupContext(*context);
        brdf->setupBasis();
        const double n = brdf->hilightExponent;
        const Vector centre = brdf->reflectionDir;
        Vector u, v;
        tangentFrame(centre, u, v);
        const double thetaMax = std::min(piD, 16.0 / std::sqrt(n + 1.0));
        constexpr int thetaSteps = 800, phiSteps = 400;
        const double dTheta = thetaMax / thetaSteps, dPhi = 2.0 * piD / phiSteps;
        double albedo = 0.0;
        for (int a = 0; a < thetaSteps; a++) {
          const double theta = (a + 0.5) * dTheta;
          for (int b = 0; b < phiSteps; b++) {
            const double phi = (b + 0.5) * dPhi;
            const Vector d = u * static_cast<float>(std::sin(theta) * std::cos(phi)) +
                             v * static_cast<float>(std::sin(theta) * std::sin(phi)) +
                             centre * static_cast<float>(std::cos(theta));
            if (d * up <= 0.0f) continue;
            albedo += brdf->evalHilight(d * up, d, 1e18f).r / piD * std::sin(theta) * dTheta * dPhi;
          }
        }
        // The resolution: the quadrature's, and float directions, whose rounding (2^-23) moves cⁿ
        // by up to n times as much.
        EXPECT_LE(albedo, 1.0 + 1e-3 + n * 1.2e-7) << "glossiness " << glossiness << " view " << viewDegrees;
        if (viewDegrees == 0.0f && glossiness >= 0.7f) {
          EXPECT_NEAR(albedo, 1.0, 1e-2) << glossiness;
        }
      }
    }
  }
}

// What a shadow ray sees: the opacity's transparency alone, unless the surface affects shadows
// (and the render traces no caustics); then the refraction lets through what the reflection, with
// Fresnel if on, leaves.
TEST_F(BRDFTest, ShadowTransparency) {
  struct Case {
    const char* name;
    unsigned flags;
    int affectShadows, caustics, fresnel, mode;
    Vector view, normal;
    CoreColor expected;
  };
  const CoreColor r(0.5f, 0.2f, 1.2f), q(1.0f, 0.5f, 1.0f);
  const float t = 0.2f;
  auto through = [&](const CoreColor& passed) {
    return CoreColor((1.0f - t) * passed.r * q.r + t, (1.0f - t) * passed.g * q.g + t, (1.0f - t) * passed.b * q.b + t);
  };
  const float avg = (0.5f + 0.2f + 1.2f) / 3.0f;
  const float f0 = 0.04f;
  const Vector down(0.0f, 0.0f, -1.0f);
  const Case cases[] = {
      {"camera ray", 0, 1, 0, 0, 0, down, up, CoreColor(t, t, t)},
      {"not affecting shadows", 0x8, 0, 0, 0, 0, down, up, CoreColor(t, t, t)},
      {"caustics traced", 0x8, 1, 1, 0, 0, down, up, CoreColor(t, t, t)},
      {"per channel", 0x8, 1, 0, 0, 0, down, up, through(CoreColor(0.5f, 0.8f, 0.0f))},
      {"by the average", 0x8, 1, 0, 0, 1, down, up, through(CoreColor(1.0f - avg, 1.0f - avg, 1.0f - avg))},
      {"with Fresnel", 0x8, 1, 0, 1, 0, down, up, through(CoreColor(1.0f - f0 * r.r, 1.0f - f0 * r.g, 1.0f - f0 * r.b))},
      // Seen from the back through a shading normal already turned to the viewer: reversed, it
      // faces away, and the ray leaves the glass beyond the critical angle.
      {"with Fresnel, totally reflected", 0x8, 1, 0, 1, 0, viewAtAngle(180.0f - 60.0f), -up,
       through(CoreColor(0.5f, 0.8f, 0.0f))},
  };
  for (const Case& c : cases) {
    data.params.caustics_on = c.caustics;
    TestBRDF<WardBRDF> brdf;
    brdf.opacityTransparency = CoreColor(t, t, t);
    brdf.reflectionColor = r;
    brdf.refractionColor = q;
    brdf.affectShadows = c.affectShadows;
    brdf.fresnel = c.fresnel;
    brdf.fresnelIOR = 1.5f;
    brdf.preservationMode = c.mode;
    setHit(c.view, c.normal, up);
    context->rayFlags = c.flags;
    const CoreColor got = brdf.getTransparency(*context);
    SCOPED_TRACE(c.name);
    expectNearVector(Vector(got.r, got.g, got.b), Vector(c.expected.r, c.expected.g, c.expected.b), 1e-5f);
    const CoreColor opacity = brdf.getOpacity(*context, 0);
    EXPECT_NEAR(opacity.b, std::max(0.0f, 1.0f - got.b), 1e-6f);
  }
  data.params.caustics_on = 0;
}

// Displaced primitives return unnormalised normals and smoothed normals can cancel: without a
// shading normal the geometric one serves, and without either the side answers black, never NaN.
TEST_F(BRDFTest, MissingNormalsFallBackAndNeverGiveNaN) {
  const Vector zero(0.0f, 0.0f, 0.0f);
  TestBRDF<BlinnBRDF> unnormalised;
  unnormalised.diffuseColor = white;
  setUpBasis(unnormalised, viewAtAngle(30.0f), zero, up * 3.0f);
  expectNearVector(unnormalised.getNormal(), up);
  CoreColor light = white, unshadowed = white;
  const Vector toward = KUtils::normalize(Vector(0.0f, 0.6f, 0.8f));
  EXPECT_NEAR(unnormalised.eval(*context, toward, light, unshadowed, 1e18f, 3).r, 0.8f, 1e-5f);

  TestBRDF<PhongBRDF> phong;
  TestBRDF<BlinnBRDF> blinn;
  TestBRDF<WardBRDF> ward;
  for (MtlBRDF* brdf : std::initializer_list<MtlBRDF*>{&phong, &blinn, &ward}) {
    brdf->diffuseColor = brdf->reflectionColor = brdf->refractionColor = white;
    brdf->hilightGlossiness = brdf->refractionGlossiness = 0.6f;
    brdf->fresnel = 1;
    brdf->anisotropy = 0.5f;
    setHit(viewAtAngle(30.0f), zero, zero);
    brdf->normalUnflipped = brdf->geomNormalUnflipped = zero;
    brdf->facingUnflipped = 0;
    brdf->setupContext(*context);
    brdf->setupBasis();
    light = unshadowed = white;
    expectEqualColor(brdf->eval(*context, toward, light, unshadowed, 2.0f, 3), black);
    expectEqualColor(light, black);
    CoreColor weight = white;
    expectEqualColor(brdf->getLightingColor(weight), black);
    context->rayFlags = KUtils::rayFlagShadow;
    brdf->affectShadows = 1;
    EXPECT_TRUE(finite(brdf->getTransparency(*context)));
    context->rayFlags = 0;
    for (const Matrix* m : {&brdf->localFromWorld, &brdf->stretch, &brdf->unstretch})
      for (int i = 0; i < 3; i++) EXPECT_TRUE(finite((*m)[i]));
  }
}

}  // namespace
}  // namespace materialstest
