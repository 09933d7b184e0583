/*
 * Checks the colour arithmetic, the atmosphere tables and the sky model built on them, without a
 * host. The model tests fill a SunSkyParams, mostly through sunAt, have updateSkyModel turn it
 * into a SkyModel and then read that record directly or through perez and skyColor. Expected
 * values come from fixed numbers, from toXyz as an independent path back to XYZ, or from a second
 * model that differs in one setting. No state is shared between tests.
 */
#include "azurel/atmosphere.h"
#include "azurel/colorimetry.h"
#include "azurel/skymodel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

using KUtils::Color;
using KUtils::Vector;

constexpr float pi = std::numbers::pi_v<float>;

// updateSkyModel hands back a raw record through its pointer argument, and the caller must delete
// it; this lets a unique_ptr do so.
struct ModelDeleter {
  void operator()(SkyModel* m) const { delete m; }
};
using ModelPtr = std::unique_ptr<SkyModel, ModelDeleter>;

// The null pointer makes updateSkyModel create a record, so each call gives a separate model that
// can be compared with another.
ModelPtr makeModel(const SunSkyParams& params) {
  SkyModel* m = nullptr;
  updateSkyModel(&m, params);
  return ModelPtr(m);
}

// A sun at the given elevation above the horizon (degrees), in the x-z plane.
SunSkyParams sunAt(float elevationDegrees) {
  SunSkyParams p;
  // The result has unit length, as cos² + sin² = 1; 0 degrees gives (1, 0, 0) on the horizon and
  // 90 the zenith.
  const float e = elevationDegrees * pi / 180.0f;
  p.sunDirection = Vector(std::cos(e), 0.0f, std::sin(e));
  return p;
}

// XYZ of an RGB colour, by the CIE RGB matrix.
Color toXyz(const Color& c) {
  // Each row sums to about 1, so equal RGB channels give equal X, Y and Z.
  return Color(0.488718f * c.r + 0.310680f * c.g + 0.200602f * c.b, 0.176204f * c.r + 0.812985f * c.g + 0.0108109f * c.b,
               0.0102048f * c.g + 0.989795f * c.b);
}

TEST(Colorimetry, SpectraIntegrateAgainstTheRoundedObserver) {
  const float ones[] = {1.0f, 1.0f};
  const Color equalEnergy = spectrumToXYZ(TabulatedSpectrum(0.0f, 1000.0f, 2, ones));
  EXPECT_NEAR(equalEnergy.r / 5.0f, 23.28f, 1e-3f);
  EXPECT_NEAR(equalEnergy.g / 5.0f, 23.33f, 1e-3f);
  EXPECT_NEAR(equalEnergy.b / 5.0f, 23.32f, 1e-3f);

  // Three samples over 400 to 600 stand 100 apart, at 400, 500 and 600. Thus 450 is midway between
  // 0 and 1, giving 0.5, and 550 midway between 1 and 4, giving 2.5.
  const float ramp[] = {0.0f, 1.0f, 4.0f};
  const TabulatedSpectrum s(400.0f, 600.0f, 3, ramp);
  EXPECT_EQ(s.evaluate(399.9f), 0.0f);
  EXPECT_EQ(s.evaluate(600.0f), 0.0f);  // the end is outside
  EXPECT_FLOAT_EQ(s.evaluate(450.0f), 0.5f);
  EXPECT_FLOAT_EQ(s.evaluate(550.0f), 2.5f);

  const Color rgb(0.2f, 0.5f, 0.9f);
  const Color back = xyzToRgb(toXyz(rgb));
  EXPECT_NEAR(back.r, rgb.r, 1e-5f);
  EXPECT_NEAR(back.g, rgb.g, 1e-5f);
  EXPECT_NEAR(back.b, rgb.b, 1e-5f);
}

TEST(Atmosphere, TablesAndSolarSpectrum) {
  struct Case {
    const AbsorptionTable& table;
    float wavelength, value;
  } cases[] = {
      {ozoneAbsorption, 299.0f, 0.0f},   {ozoneAbsorption, 300.0f, 10.0f},  {ozoneAbsorption, 302.5f, 7.4f},
      {ozoneAbsorption, 400.0f, 0.0015f}, {ozoneAbsorption, 600.0f, 0.125f}, {ozoneAbsorption, 790.0f, 0.0f},
      {mixedGasAbsorption, 760.0f, 3.0f}, {mixedGasAbsorption, 771.0f, 0.0f}, {waterVapourAbsorption, 725.0f, 0.935f},
  };
  for (const Case& c : cases) EXPECT_NEAR(absorption(c.table, c.wavelength), c.value, 1e-6f) << c.wavelength;

  const SolarSpectrum& solar = solarSpectrum();
  EXPECT_EQ(solar.wavenumbers[0], 60.0f);
  EXPECT_EQ(solar.wavenumbers[SolarSpectrum::count - 1], 49960.0f);
  double total = 0.0;
  // Dividing by 0.05 multiplies by 20, the wavenumber step, so the sum is the spectrum's integral.
  // The same step puts wavenumber 20000 at index 997 below.
  for (float v : solar.values) total += v / 0.05;
  EXPECT_NEAR(total, 1366.9, 1e-2);
  // Near the measured spectrum where the sun's colour is taken.
  EXPECT_NEAR(solar.values[(20000 - 60) / 20], 0.04768f, 0.04768f * 0.05f);
}

TEST(SkyModel, ZenithHasTheZenithValues) {
  for (float elevation : {20.0f, 45.0f, 80.0f}) {
    ModelPtr m = makeModel(sunAt(elevation));
    // Looking at the zenith, the angle from the sun equals the sun's own zenith angle, hence
    // thetaS twice.
    EXPECT_NEAR(perez(m->perezY, 0.0f, m->thetaS, m->thetaS, m->zenithY), m->zenithY, m->zenithY * 1e-5f);
    const Color c = skyColor(*m, Vector(0.0f, 0.0f, 1.0f), 0.0f);
    // zenithY is matched by the mean of the three channels here, not by the Y of toXyz.
    EXPECT_NEAR((c.r + c.g + c.b) / 3.0f, m->zenithY, m->zenithY * 1e-4f);
    const Color xyz = toXyz(c);
    const float sum = xyz.r + xyz.g + xyz.b;
    EXPECT_NEAR(xyz.r / sum, m->zenithX, 1e-4f);
    EXPECT_NEAR(xyz.g / sum, m->zenithYChroma, 1e-4f);
  }
}

TEST(SkyModel, BelowTheHorizonTheZenithAngleStopsAtTheHorizon) {
  SunSkyParams p;
  p.sunDirection = Vector(0.0f, 0.0f, 1.0f);
  ModelPtr m = makeModel(p);
  // With the sun at the zenith, directions equally far below the horizon share their colour...
  const Color a = skyColor(*m, normalize(Vector(1.0f, 0.0f, -0.5f)), 0.0f);
  const Color b = skyColor(*m, normalize(Vector(0.0f, -1.0f, -0.5f)), 0.0f);
  EXPECT_NEAR(a.g, b.g, a.g * 1e-5f);
  // ...but the angle from the sun is the direction's own.
  const Color horizon = skyColor(*m, Vector(1.0f, 0.0f, 0.0f), 0.0f);
  // Both directions are clamped to a zenith angle of 90 degrees, so only the angle from the sun
  // can separate them: about 116.6 degrees for a against 90 for the horizon.
  EXPECT_GT(std::fabs(a.g - horizon.g), horizon.g * 1e-3f);
  EXPECT_TRUE(std::isfinite(a.r) && std::isfinite(a.g) && std::isfinite(a.b));
}

TEST(SkyModel, SunDiscIsWeightedAgainstLightSampling) {
  SunSkyParams p = sunAt(50.0f);
  ModelPtr m = makeModel(p);
  const Vector towardsSun = p.sunDirection;
  const Color plain = skyColor(*m, towardsSun, 0.0f);
  // This is the density of uniform directions in the sun's cone, leaving out the factor 2π.
  // Passing it as the other density gives a weight of k / (k + k) = 0.5, while passing 0 leaves
  // the disc out.
  const float k = 1.0f / (1.0f - m->cosSunRadius);
  const Color withDisc = skyColor(*m, towardsSun, k);  // equal densities: half the disc
  EXPECT_NEAR(withDisc.g - plain.g, 0.5f * m->sunColor.g, m->sunColor.g * 1e-3f);

  p.invisible = 1;
  ModelPtr invisible = makeModel(p);
  EXPECT_EQ(skyColor(*invisible, towardsSun, 1e9f).g, skyColor(*invisible, towardsSun, 0.0f).g);

  p.invisible = 0;
  p.sizeMultiplier = 0.0f;
  ModelPtr pointSun = makeModel(p);
  EXPECT_EQ(pointSun->cosSunRadius, 1.0f);
  // With cosSunRadius at 1 the formula for k would divide by zero, so a huge finite density stands
  // in for it.
  EXPECT_EQ(skyColor(*pointSun, towardsSun, 1e30f).g, skyColor(*pointSun, towardsSun, 0.0f).g);
  EXPECT_EQ(pointSun->sunColor.g, 0.0f);
  EXPECT_FLOAT_EQ(pointSun->sunIllumination.g, m->sunIllumination.g);  // still lights the scene
}

TEST(SkyModel, SunColourFollowsTheAtmosphere) {
  ModelPtr high = makeModel(sunAt(90.0f));
  // A clear sun overhead gives about 100,000 lux.
  const Color light = high->sunIllumination;
  // sunIllumination holds the light divided by 2π, so the factor restores lux.
  const float illuminance = (light.r + light.g + light.b) / 3.0f * 2.0f * pi;
  EXPECT_GT(illuminance, 80000.0f);
  EXPECT_LT(illuminance, 130000.0f);
  // The disc's radiance times its solid angle over 2π is the light.
  const double ratio = 695000.0 / 1.4914e8;
  // The subtraction is done in double: 1 - cos is only about 1.09e-5, and floats just below 1 are
  // about 6e-8 apart, an error of up to half a percent against a tolerance of 0.1 percent.
  EXPECT_NEAR(high->sunColor.g * (1.0 - std::sqrt(1.0 - ratio * ratio)), light.g, light.g * 1e-3);

  ModelPtr low = makeModel(sunAt(5.0f));
  // The ratio of red to blue cancels the overall dimming, which the next line checks separately.
  EXPECT_GT(low->sunIllumination.r / low->sunIllumination.b, light.r / light.b);  // redder near the horizon
  EXPECT_LT(low->sunIllumination.g, light.g);

  ModelPtr set = makeModel(sunAt(0.0f));
  EXPECT_EQ(set->sunColor.g, 0.0f);
  EXPECT_EQ(set->sunIllumination.g, 0.0f);
  // Even a huge density adds nothing, so a sun exactly on the horizon already counts as set.
  EXPECT_EQ(skyColor(*set, sunAt(0.0f).sunDirection, 1e9f).g, skyColor(*set, sunAt(0.0f).sunDirection, 0.0f).g);
}

TEST(SkyModel, LegacyModelScalesZenithAndColours) {
  SunSkyParams p = sunAt(40.0f);
  ModelPtr current = makeModel(p);
  p.legacyModel = 1;
  ModelPtr legacy = makeModel(p);
  EXPECT_NEAR(legacy->zenithY * 10.0f, current->zenithY, current->zenithY * 1e-6f);
  const Color zenith = skyColor(*legacy, Vector(0.0f, 0.0f, 1.0f), 0.0f);
  // The legacy colour is tied to zenithY through Y, scaled by 23.33, the equal-energy Y sum of the
  // colorimetry test.
  EXPECT_NEAR(toXyz(zenith).g, legacy->zenithY / 23.33f, legacy->zenithY * 1e-5f);
  EXPECT_GT(legacy->sunIllumination.g, 0.0f);
  EXPECT_NE(legacy->sunIllumination.g, current->sunIllumination.g);
}

TEST(SkyModel, UpdateKeepsTheRecordAndItsBasis) {
  SunSkyParams p = sunAt(30.0f);
  p.intensityMultiplier = 2.0f;
  p.position = Vector(1.0f, 2.0f, 3.0f);
  SkyModel* m = nullptr;
  // The raw pointer is kept for now because the second update needs its address; owned takes it
  // over only after that call.
  updateSkyModel(&m, p);
  SkyModel* first = m;
  ModelPtr unscaled = makeModel(sunAt(30.0f));
  EXPECT_NEAR(skyColor(*m, Vector(0.0f, 0.0f, 1.0f), 0.0f).g, 2.0f * skyColor(*unscaled, Vector(0.0f, 0.0f, 1.0f), 0.0f).g,
              1e-2f);
  EXPECT_FLOAT_EQ(m->sunIllumination.g, 2.0f * unscaled->sunIllumination.g);

  // A sun along the first auxiliary axis takes the second.
  p.sunDirection = normalize(Vector(0.643782f, 0.98432f, 0.324632f));
  // A helper axis parallel to the sun would give a zero cross product, which cannot be normalised;
  // the length and dot product checks below would then fail.
  updateSkyModel(&m, p);
  ModelPtr owned(m);
  EXPECT_EQ(m, first);
  EXPECT_EQ(m->emitterCenter.y, 2.0f);
  for (const Vector& axis : {m->axisU, m->axisV, m->axisW}) EXPECT_NEAR(axis.length(), 1.0f, 1e-5f);
  EXPECT_NEAR(m->axisU * m->axisW, 0.0f, 1e-5f);
  EXPECT_NEAR(m->axisV * m->axisW, 0.0f, 1e-5f);
  EXPECT_NEAR(m->axisU * m->axisV, 0.0f, 1e-5f);
}

} // namespace
