#include "materials/glossylobesampler.h"

#include "driver/refraction.h"
#include "materials/tangentframe.h"
#include "materialsfixture.h"
#include "sobrane/testing/expectnear.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace materialstest {
namespace {

constexpr double piD = 3.14159265358979;

TEST(TangentFrame, IsARightHandedOrthonormalFrameOfEveryAxis) {
  // The last axis lies along the first fixed direction, where the second one takes over.
  const Vector axes[] = {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -1.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f},
                         KUtils::normalize(Vector(-0.3f, 0.8f, 0.52f)),
                         KUtils::normalize(Vector(0.643782f, 0.98432f, 0.324632f))};
  for (const Vector& axis : axes) {
    Vector u, v;
    tangentFrame(axis, u, v);
    EXPECT_NEAR(u.length(), 1.0f, 1e-5f);
    EXPECT_NEAR(v.length(), 1.0f, 1e-5f);
    EXPECT_NEAR(u * axis, 0.0f, 1e-5f);
    EXPECT_NEAR(v * axis, 0.0f, 1e-5f);
    EXPECT_NEAR(u * v, 0.0f, 1e-5f);
    expectNearVector(u ^ v, axis);
  }
}

enum class Lobe { phong, blinn, ward, refraction };

struct LobeCase {
  const char* name;
  Lobe lobe;
  float shape;         // exponent, or Ward roughness
  float viewDegrees;   // from the normal
  float binDegrees;    // extent of the angular bins about the lobe's centre
};

// The sampler of a case at the fixture's hit on z = 0, with the density of its drawn direction
// per unit solid angle and the side rule, both written here from the lobe's definition.
class LobeUnderTest {
public:
  LobeUnderTest(const LobeCase& c, const Vector& view) : lobeCase(c), view(view) {
    tangentFrame(normal, basis[0], basis[1]);
    basis[2] = normal;
    const Vector mirror = view - normal * (2.0f * (normal * view));
    switch (c.lobe) {
      case Lobe::phong:
        phong.init(mirror, c.shape, KUtils::identityMatrix, filter, normal, normal);
        centre = mirror;
        sampler = &phong;
        break;
      case Lobe::blinn:
        blinn.filter = filter;
        blinn.exponent = c.shape;
        blinn.basis = basis;
        blinn.side = -1.0f;
        centre = mirror;
        sampler = &blinn;
        break;
      case Lobe::ward:
        ward.filter = filter;
        ward.roughness = c.shape;
        ward.basis = basis;
        ward.side = -1.0f;
        centre = mirror;
        sampler = &ward;
        break;
      case Lobe::refraction: {
        int reflected = 0;
        centre = refractDirection(view, normal, 1.5f, reflected);
        refraction.filter = filter;
        refraction.exponent = c.shape;
        tangentFrame(centre, refraction.tangentU, refraction.tangentV);
        refraction.axis = centre;
        refraction.geomNormal = normal;
        sampler = &refraction;
        break;
      }
    }
  }

  // Probability density of direction d per steradian.
  double pdf(const Vector& d) const {
    const double n = lobeCase.shape;
    if (lobeCase.lobe == Lobe::phong || lobeCase.lobe == Lobe::refraction) {
      const double c = d * centre;
      return c > 0.0 ? (n + 1.0) / (2.0 * piD) * std::pow(c, n) : 0.0;
    }
    // The half vector drawn about the normal, of either sign, that mirrors the view into d.
    Vector h = KUtils::normalize(d - view);
    if (h * normal < 0.0f) h = -h;
    const double cosH = h * normal;
    if (cosH <= 0.0) return 0.0;
    const double jacobian = 1.0 / (4.0 * std::fabs(h * view));
    if (lobeCase.lobe == Lobe::blinn) return (n + 1.0) / (2.0 * piD) * std::pow(cosH, n) * jacobian;
    const double tan2 = 1.0 / (cosH * cosH) - 1.0;
    return std::exp(-tan2 / n) / (piD * n * cosH * cosH * cosH) * jacobian;
  }

  // The density of what the sampler draws about its axis (the direction itself, or the half vector
  // about the normal) at angle theta from that axis.
  double drawnPdf(double theta) const {
    const double n = lobeCase.shape, c = std::cos(theta);
    if (lobeCase.lobe != Lobe::ward) return (n + 1.0) / (2.0 * piD) * std::pow(c, n);
    return std::exp(-(1.0 / (c * c) - 1.0) / n) / (piD * n * c * c * c);
  }

  bool accepted(const Vector& d) const {
    if (lobeCase.lobe == Lobe::refraction) return d * normal <= 0.0f;
    return d * normal >= 0.001f;
  }

  const LobeCase& lobeCase;
  Vector view;
  Vector normal{0.0f, 0.0f, 1.0f};
  Vector basis[3];
  Vector centre;
  CoreColor filter{0.5f, 0.5f, 0.5f};
  PhongLobeSampler phong;
  BlinnLobeSampler blinn;
  WardLobeSampler ward;
  RefractionLobeSampler refraction;
  GlossyLobeSampler* sampler = nullptr;
};

class LobeSampling : public MaterialsFixture, public ::testing::WithParamInterface<LobeCase> {};

// Seeded samples binned by angle about the lobe's centre (8 × 4 bins, the rest, and the rejected
// samples) against the bin probabilities that quadrature of the lobe's density gives; under the
// white environment each sampler's estimate is the lobe's fraction above the surface.
TEST_P(LobeSampling, DirectionsFollowTheLobeAndTheEstimateIsItsFractionAboveTheSurface) {
  const LobeCase& c = GetParam();
  const Vector view = viewAtAngle(c.viewDegrees);
  setHit(view, Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, 1.0f));
  context->sampleDensity = 7.0f;
  LobeUnderTest lobe(c, view);
  Vector u, v;
  tangentFrame(lobe.centre, u, v);
  const double thetaMax = c.binDegrees * piD / 180.0;
  constexpr int thetaBins = 8, phiBins = 4;
  const int restBin = thetaBins * phiBins, rejectedBin = restBin + 1;
  auto binOf = [&](const Vector& d) {
    const double theta = std::acos(std::clamp(static_cast<double>(d * lobe.centre), -1.0, 1.0));
    if (theta >= thetaMax) return restBin;
    const double phi = std::atan2(static_cast<double>(d * v), static_cast<double>(d * u)) + piD;
    const int i = std::min(thetaBins - 1, static_cast<int>(theta / thetaMax * thetaBins));
    const int j = std::min(phiBins - 1, static_cast<int>(phi / (2.0 * piD) * phiBins));
    return i * phiBins + j;
  };
  auto direction = [&](double theta, double phi) {
    return KUtils::normalize(u * static_cast<float>(std::sin(theta) * std::cos(phi - piD)) +
                             v * static_cast<float>(std::sin(theta) * std::sin(phi - piD)) +
                             lobe.centre * static_cast<float>(std::cos(theta)));
  };
  // Midpoint quadrature over the accepted directions of each bin.
  std::vector<double> expected(rejectedBin + 1, 0.0);
  auto integrate = [&](double theta0, double theta1, double phi0, double phi1, int steps, int bin) {
    const double dTheta = (theta1 - theta0) / steps, dPhi = (phi1 - phi0) / steps;
    for (int a = 0; a < steps; a++)
      for (int b = 0; b < steps; b++) {
        const double theta = theta0 + (a + 0.5) * dTheta, phi = phi0 + (b + 0.5) * dPhi;
        const Vector d = direction(theta, phi);
        const double mass = lobe.pdf(d) * std::sin(theta) * dTheta * dPhi;
        if (lobe.accepted(d)) expected[bin] += mass;
      }
  };
  for (int i = 0; i < thetaBins; i++)
    for (int j = 0; j < phiBins; j++)
      integrate(thetaMax * i / thetaBins, thetaMax * (i + 1) / thetaBins, 2.0 * piD * j / phiBins,
                2.0 * piD * (j + 1) / phiBins, 40, i * phiBins + j);
  integrate(thetaMax, piD, 0.0, 2.0 * piD, 400, restBin);
  // The drawn density is a distribution: it integrates to 1 over its hemisphere.
  double drawn = 0.0;
  constexpr int rings = 20000;
  for (int a = 0; a < rings; a++) {
    const double theta = (a + 0.5) * (piD / 2.0) / rings;
    drawn += lobe.drawnPdf(theta) * std::sin(theta) * 2.0 * piD * (piD / 2.0) / rings;
  }
  EXPECT_NEAR(drawn, 1.0, 1e-3);
  double above = 0.0;
  for (int b = 0; b <= restBin; b++) above += expected[b];
  expected[rejectedBin] = std::max(0.0, 1.0 - above);

  constexpr int samples = 40000;
  std::mt19937 random(20261214u);
  std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
  std::vector<int> observed(rejectedBin + 1, 0);
  RayContext& child = spawn();
  double returned = 0.0;
  for (int s = 0; s < samples; s++) {
    const float u1 = uniform(random);
    child.qmcSeed = random();
    child.qmcIndex = 0;
    int valid = 1;
    const CoreColor colour = lobe.sampler->sample(*context, child, u1, valid);
    returned += colour.r;
    if (!valid) {
      observed[rejectedBin]++;
      continue;
    }
    const Vector d = child.ray.dir;
    observed[binOf(d)]++;
    // Phong, Blinn and refraction write 2π times the density of the direction they drew.
    if (c.lobe != Lobe::ward) {
      ASSERT_NEAR(child.sampleDensity / (2.0 * piD * lobe.pdf(d)), 1.0, 2e-3) << s;
    }
  }
  double chi2 = 0.0;
  int bins = 0;
  double restExpected = 0.0, restObserved = 0.0;
  for (int b = 0; b <= rejectedBin; b++) {
    const double e = expected[b] * samples;
    if (e < 5.0) {
      restExpected += e;
      restObserved += observed[b];
      continue;
    }
    chi2 += (observed[b] - e) * (observed[b] - e) / e;
    bins++;
  }
  if (restExpected >= 5.0) {
    chi2 += (restObserved - restExpected) * (restObserved - restExpected) / restExpected;
    bins++;
  }
  const double dof = bins - 1;
  EXPECT_LT(chi2, dof + 4.0 * std::sqrt(2.0 * dof)) << "over " << bins << " bins";

  // Every traced ray sees 1: the total counts the accepted samples, the returned colours carry
  // the filter, and a rejected sample counts as black.
  const double accepted = samples - observed[rejectedBin];
  EXPECT_FLOAT_EQ(lobe.sampler->total.r, static_cast<float>(accepted));
  EXPECT_NEAR(returned, accepted * lobe.filter.r, 1e-3 * samples);
  lobe.sampler->scaleResult(1.0f / samples);
  const double estimate = lobe.sampler->total.r;
  EXPECT_LE(estimate, 1.0);
  const double standardError = std::sqrt(std::max(0.0, above * (1.0 - above)) / samples);
  EXPECT_NEAR(estimate, above, 4.0 * standardError + 2e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Lobes, LobeSampling,
    ::testing::Values(LobeCase{"PhongStraightOn", Lobe::phong, 10.0f, 0.0f, 60.0f},
                      LobeCase{"PhongClippedAtGrazing", Lobe::phong, 10.0f, 70.0f, 60.0f},
                      LobeCase{"BlinnStraightOn", Lobe::blinn, 20.0f, 0.0f, 80.0f},
                      LobeCase{"BlinnClippedAtGrazing", Lobe::blinn, 20.0f, 70.0f, 90.0f},
                      LobeCase{"WardSmooth", Lobe::ward, 0.05f, 30.0f, 80.0f},
                      LobeCase{"WardRoughAtGrazing", Lobe::ward, 0.3f, 70.0f, 100.0f},
                      LobeCase{"RefractionStraightOn", Lobe::refraction, 10.0f, 0.0f, 60.0f},
                      LobeCase{"RefractionClippedAtGrazing", Lobe::refraction, 3.0f, 80.0f, 90.0f}),
    [](const ::testing::TestParamInfo<LobeCase>& info) { return std::string(info.param.name); });

using MaterialsTest = MaterialsFixture;

// The directions that u = 0 gives, or a lobe on the wrong side, are rejected: black, valid 0 and
// no trace; Phong and Blinn have written the density by then, Ward and refraction not.
TEST_F(MaterialsTest, RejectedSamplesLeaveTheTotalAndAnswerBlack) {
  const Vector up(0.0f, 0.0f, 1.0f);
  const Vector tiltedGeometry = KUtils::normalize(Vector(1.0f, 0.0f, 1e-4f));
  setHit(Vector(0.0f, 0.0f, -1.0f), up, up);
  Vector basis[3];
  tangentFrame(up, basis[0], basis[1]);
  basis[2] = up;
  PhongLobeSampler phong;
  phong.init(up, 10.0f, KUtils::identityMatrix, white, up, up);
  BlinnLobeSampler blinn;
  blinn.exponent = 10.0f;
  blinn.basis = basis;
  blinn.side = -1.0f;
  // The mirror of a straight view about the normal goes straight up, beside a geometric surface
  // that it barely clears.
  WardLobeSampler ward;
  ward.roughness = 0.1f;
  ward.basis = basis;
  ward.geomNormal = tiltedGeometry;
  ward.side = -1.0f;
  RefractionLobeSampler refraction;
  refraction.axis = up;
  tangentFrame(up, refraction.tangentU, refraction.tangentV);
  refraction.geomNormal = up;
  struct Case {
    GlossyLobeSampler* sampler;
    float u;
    bool writesDensity;
  };
  const Case cases[] = {{&phong, 0.0f, true}, {&blinn, 0.0f, true}, {&ward, 0.0f, false}, {&refraction, 0.5f, false}};
  RayContext& child = spawn();
  for (const Case& c : cases) {
    c.sampler->total = CoreColor(0.25f, 0.5f, 0.75f);
    child.sampleDensity = -1.0f;
    child.ray.dir = Vector(0.0f, 0.0f, 0.0f);
    int valid = 1;
    expectEqualColor(c.sampler->sample(*context, child, c.u, valid), black);
    EXPECT_EQ(valid, 0);
    expectEqualColor(c.sampler->total, CoreColor(0.25f, 0.5f, 0.75f));
    expectNearVector(child.ray.dir, Vector(0.0f, 0.0f, 0.0f), 0.0f);
    EXPECT_EQ(child.sampleDensity != -1.0f, c.writesDensity);
    EXPECT_TRUE(std::isfinite(child.sampleDensity));
  }
}

// An accepted reflection carries the parent's direction derivatives mirrored about the half
// vector of its direction.
TEST_F(MaterialsTest, ReflectionSamplesMirrorTheDirectionDerivatives) {
  const Vector up(0.0f, 0.0f, 1.0f);
  const Vector view = viewAtAngle(30.0f);
  setHit(view, up, up);
  context->derivatives.dDdx = Vector(0.01f, 0.0f, 0.002f);
  context->derivatives.dDdy = Vector(0.0f, 0.02f, -0.001f);
  Vector basis[3];
  tangentFrame(up, basis[0], basis[1]);
  basis[2] = up;
  const Vector mirror = view - up * (2.0f * (up * view));
  PhongLobeSampler phong;
  phong.init(mirror, 30.0f, KUtils::identityMatrix, white, up, up);
  BlinnLobeSampler blinn;
  blinn.exponent = 30.0f;
  blinn.basis = basis;
  blinn.side = -1.0f;
  WardLobeSampler ward;
  ward.roughness = 0.05f;
  ward.basis = basis;
  ward.side = -1.0f;
  RayContext& child = spawn();
  for (GlossyLobeSampler* sampler : std::initializer_list<GlossyLobeSampler*>{&phong, &blinn, &ward}) {
    int valid = 1;
    sampler->sample(*context, child, 0.6f, valid);
    ASSERT_EQ(valid, 1);
    const Vector h = KUtils::normalize(child.ray.dir - view);
    for (int k = 0; k < 2; k++) {
      const Vector& w = k == 0 ? context->derivatives.dDdx : context->derivatives.dDdy;
      const Vector& got = k == 0 ? child.derivatives.dDdx : child.derivatives.dDdy;
      expectNearVector(got, w - h * (2.0f * (h * w)), 1e-6f);
    }
  }
}

// A refracted direction exactly in the geometric plane is traced; the spawned ray has no direction
// derivatives and, without the lobe's density, the parent's.
TEST_F(MaterialsTest, RefractionAcceptsTheGeometricPlaneAndCanKeepTheParentsDensity) {
  const Vector up(0.0f, 0.0f, 1.0f);
  setHit(Vector(0.0f, 0.0f, -1.0f), up, up);
  context->sampleDensity = 42.0f;
  RefractionLobeSampler refraction;
  refraction.axis = -up;
  tangentFrame(refraction.axis, refraction.tangentU, refraction.tangentV);
  refraction.geomNormal = up;
  refraction.exponent = 5.0f;
  refraction.useLobeDensity = 0.0f;
  RayContext& child = spawn();
  child.derivatives.dDdx = child.derivatives.dDdy = Vector(1.0f, 1.0f, 1.0f);
  int valid = 1;
  expectEqualColor(refraction.sample(*context, child, 0.0f, valid), white);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(child.ray.dir * up, 0.0f);
  EXPECT_FLOAT_EQ(child.sampleDensity, 42.0f);
  expectNearVector(child.derivatives.dDdx, Vector(0.0f, 0.0f, 0.0f), 0.0f);
  expectNearVector(child.derivatives.dDdy, Vector(0.0f, 0.0f, 0.0f), 0.0f);
  expectEqualColor(refraction.total, white);
}

TEST(GlossyLobeSampler, ScaleResultScalesTheTotalAndZeroClearsIt) {
  RefractionLobeSampler sampler;
  sampler.total = CoreColor(1.0f, 2.0f, 4.0f);
  sampler.scaleResult(0.25f);
  expectEqualColor(sampler.total, CoreColor(0.25f, 0.5f, 1.0f));
  sampler.scaleResult(0.0f);
  expectEqualColor(sampler.total, black);
}

}  // namespace
}  // namespace materialstest
