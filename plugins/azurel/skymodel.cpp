/*
 * Computes daylight from the sun's direction and the state of the air, in two steps.
 * updateSkyModel works out what does not depend on the view: the basis around the sun, the zenith
 * values, the distribution coefficients and, through computeSunColor, the sun's two colours.
 * skyColor only reads that model, so it must run afterwards; it evaluates perez three times for a
 * direction, turns the result into RGB and adds the weighted disc.
 */
#include "azurel/skymodel.h"

#include "azurel/atmosphere.h"
#include "azurel/colorimetry.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace {

constexpr float pi = std::numbers::pi_v<float>;
constexpr double sunRadiusKm = 695000.0;
constexpr double sunDistanceKm = 1.4914e8;
constexpr float sunCutOff = 1.5692255f;  // 89.91° from the zenith
constexpr float equalEnergyY = 23.33f;   // Y of the equal-energy spectrum, over the integration step
constexpr float luminousEfficacy = 683.0f;

// The binned spectrum: 114 bins of 4 nm from 350 nm.
constexpr int binCount = 114;
constexpr float firstWavelength = 350.0f;
constexpr float binnedSpan = 456.0f;

KUtils::Color clampBelowZero(const KUtils::Color& c) {
  return KUtils::Color(std::max(c.r, 0.0f), std::max(c.g, 0.0f), std::max(c.b, 0.0f));
}

float mean(const KUtils::Color& c) { return (c.r + c.g + c.b) / 3.0f; }

// 1 minus the cosine of the sun's angular radius: its solid angle over 2π.
double solidAngleFraction(double sunRadius) {
  const double s = sunRadius / sunDistanceKm;
  // Equals 1 - sqrt(1 - s²), written so that two nearly equal numbers are not subtracted. At the
  // plain radius s is about 0.00466 and the result 1.086e-5.
  return s * s / (1.0 + std::sqrt(1.0 - s * s));
}

} // namespace

float perez(const float* c, float theta, float gamma, float thetaS, float zenithValue) {
  const float cosGamma = std::cos(gamma), cosThetaS = std::cos(thetaS);
  const float f = (1.0f + c[0] * std::exp(c[1] / std::cos(theta))) *
                  (1.0f + c[2] * std::exp(c[3] * gamma) + c[4] * cosGamma * cosGamma);
  // The same formula at the zenith, where theta is 0 and gamma equals thetaS, so a look straight
  // up gives back zenithValue.
  const float f0 = (1.0f + c[0] * std::exp(c[1])) * (1.0f + c[2] * std::exp(c[3] * thetaS) + c[4] * cosThetaS * cosThetaS);
  return zenithValue * f / f0;
}

KUtils::Color computeSunColor(float thetaS, int legacy, float turbidity, float ozone, double sunRadius,
                              float waterVapour, KUtils::Color* illumination) {
  const KUtils::Color black(0.0f, 0.0f, 0.0f);
  if (illumination) *illumination = black;
  if (thetaS > sunCutOff) return black;

  const SolarSpectrum& solar = solarSpectrum();
  double bins[binCount] = {};
  for (int k = 0; k < SolarSpectrum::count; ++k) {
    // Wavenumbers in 1/cm become nanometres: 20000 gives 500 nm, which lands at 37.5, in bin 37.
    // The floor matters below the range: 349 nm gives -0.25, which a plain cast would put in bin
    // 0.
    const double wavelength = 1e9 * 0.01 / solar.wavenumbers[k];
    const int i = static_cast<int>(std::floor((wavelength - firstWavelength) * binCount / binnedSpan));
    if (i < 0 || i >= binCount) continue;
    const double bandIrradiance = solar.values[k] / 0.05;
    // Solar samples that share a bin add up. Outside the legacy model they are divided by the bin
    // width of 4 nm (114 / 456 = 0.25); legacy sums are 456 times larger.
    bins[i] += legacy ? bandIrradiance * binCount : bandIrradiance * binCount / binnedSpan;
  }
  float binned[binCount];
  std::copy(std::begin(bins), std::end(bins), binned);

  const float beta = 0.04608366f * turbidity - 0.04586026f;
  // Relative air mass, about 1 with the sun overhead and 35 at the cut-off. The early return keeps
  // the base of the power positive: at 89.91° it is still 3.975.
  const float airMass = 1.0f / (std::cos(thetaS) + 0.15f * std::pow(93.885f - thetaS * 180.0f / pi, -1.253f));
  float radiance[binCount];
  for (int i = 0; i < binCount; ++i) {
    const float wavelength = firstWavelength + 4.0f * static_cast<float>(i);
    const float micrometres = wavelength / 1000.0f;
    const float rayleigh = std::exp(-0.008735f * std::pow(micrometres, -4.08f) * airMass);
    const float aerosol = std::exp(-beta * std::pow(micrometres, -1.3f) * airMass);
    const float ozoneT = std::exp(-absorption(ozoneAbsorption, wavelength) * ozone * airMass);
    const float kg = absorption(mixedGasAbsorption, wavelength);
    const float gases = std::exp(-1.41f * kg * airMass / std::pow(1.0f + 118.93f * kg * airMass, 0.45f));
    const float kwa = absorption(waterVapourAbsorption, wavelength);
    const float water =
        std::exp(-0.2385f * kwa * waterVapour * airMass / std::pow(1.0f + 20.07f * kwa * waterVapour * airMass, 0.45f));
    // The bins are read back as samples spanning 350 to 806 nm end to end.
    float solarValue = 0.0f;
    // Maps 456 nm onto the 113 gaps between bins: 354 nm gives t = 0.991, mostly bin 1, and the
    // last wavelength, 802 nm, gives 112.009, so j + 1 is still a valid index.
    const float t = (wavelength - firstWavelength) * static_cast<float>(binCount - 1) / binnedSpan;
    const int j = static_cast<int>(t);
    if (wavelength >= firstWavelength && wavelength < firstWavelength + binnedSpan && j >= 0 && j < binCount - 1) {
      const float f = t - static_cast<float>(j);
      solarValue = binned[j] * (1.0f - f) + binned[j + 1] * f;
    }
    radiance[i] = solarValue * rayleigh * aerosol * ozoneT * gases * water;
  }

  const KUtils::Color xyz =
      spectrumToXYZ(TabulatedSpectrum(firstWavelength, firstWavelength + binnedSpan, binCount, radiance));
  KUtils::Color light = black;
  if (legacy) {
    light = xyzToRgb(xyz / 5.0f / equalEnergyY) / pi;
  } else if (xyz.g > 0.0f) {
    // Only the hue comes from this conversion. Negative components are cut off first, then the
    // division by the mean makes the average of light 683 · Y / (2π), whatever was cut.
    const KUtils::Color rgb = clampBelowZero(xyzToRgb(KUtils::Color(xyz.r / xyz.g, 1.0f, xyz.b / xyz.g)));
    const float m = mean(rgb);
    if (m > 0.0f) light = rgb * (luminousEfficacy * xyz.g / (m * 2.0f * pi));
  }
  if (illumination) *illumination = light;
  // The light is the disc's radiance times its solid angle over 2π. A sun without size still
  // lights the scene, but has no disc to be seen in.
  const double solidAngle = solidAngleFraction(sunRadius);
  // At size multiplier 1 the disc is about 92,000 times as bright as illumination. Doubling the
  // radius makes it about four times dimmer and leaves illumination unchanged.
  return solidAngle > 0.0 ? light / static_cast<float>(solidAngle) : black;
}

void updateSkyModel(SkyModel** holder, const SunSkyParams& params) {
  if (*holder == nullptr) *holder = new SkyModel{};
  SkyModel& m = **holder;
  m.params = params;

  const KUtils::Vector w = params.sunDirection;
  KUtils::Vector u = w ^ KUtils::Vector(0.643782f, 0.98432f, 0.324632f);
  // The cross product vanishes when the sun lies along the first helper vector; the second points
  // elsewhere.
  if (u.lengthSqr() < 1e-12f) u = w ^ KUtils::Vector(0.432902f, 0.43223f, 0.908953f);
  m.axisW = w;
  m.axisU = KUtils::normalize(u);
  m.axisV = KUtils::normalize(w ^ m.axisU);
  m.emitterCenter = params.position;

  const float thetaS = std::acos(params.up * params.sunDirection);
  const float t = params.turbidity;
  m.thetaS = thetaS;
  m.thetaS2 = thetaS * thetaS;
  m.thetaS3 = m.thetaS2 * thetaS;
  m.turbidity = t;
  m.turbidity2 = t * t;
  m.chi = (4.0f / 9.0f - t / 120.0f) * (pi - 2.0f * thetaS);

  // The zenith luminance formula gives kcd/m², hence the factor 1000. Turbidity 3 with the sun
  // overhead gives chi = 1.318 and 29.48 before the factor.
  m.zenithY = ((4.0453f * t - 4.9710f) * std::tan(m.chi) - 0.2155f * t + 2.4192f) * (params.legacyModel ? 100.0f : 1000.0f);
  const float s1 = thetaS, s2 = m.thetaS2, s3 = m.thetaS3, t2 = m.turbidity2;
  m.zenithX = t2 * (0.00165f * s3 - 0.00374f * s2 + 0.00208f * s1) +
              t * (-0.02902f * s3 + 0.06377f * s2 - 0.03202f * s1 + 0.00394f) +
              (0.11693f * s3 - 0.21196f * s2 + 0.06052f * s1 + 0.25885f);
  m.zenithYChroma = t2 * (0.00275f * s3 - 0.0061f * s2 + 0.00316f * s1) +
                    t * (-0.04214f * s3 + 0.0897f * s2 - 0.04153f * s1 + 0.00515f) +
                    (0.15346f * s3 - 0.26756f * s2 + 0.06669f * s1 + 0.26688f);

  const float perezY[5] = {0.17872f * t - 1.46303f, -0.3554f * t + 0.42749f, -0.02266f * t + 5.32505f,
                           0.12064f * t - 2.57705f, -0.06696f * t + 0.37027f};
  const float perezX[5] = {-0.01925f * t - 0.25922f, -0.06651f * t + 0.00081f, -0.00041f * t + 0.21247f,
                           -0.06409f * t - 0.89887f, -0.00325f * t + 0.04517f};
  const float perezYChroma[5] = {-0.01669f * t - 0.26078f, -0.09495f * t + 0.00921f, -0.00792f * t + 0.21023f,
                                 -0.04405f * t - 1.65369f, -0.01092f * t + 0.05291f};
  std::copy(std::begin(perezY), std::end(perezY), m.perezY);
  std::copy(std::begin(perezX), std::end(perezX), m.perezX);
  std::copy(std::begin(perezYChroma), std::end(perezYChroma), m.perezYChroma);

  const double radius = sunRadiusKm * params.sizeMultiplier;
  const double ratio = radius / sunDistanceKm;
  m.cosSunRadius = static_cast<float>(std::sqrt(1.0 - ratio * ratio));
  m.sunColor = computeSunColor(thetaS, params.legacyModel, t, params.ozone, radius, params.waterVapour,
                               &m.sunIllumination) *
               params.intensityMultiplier;
  // computeSunColor writes sunIllumination afresh on each call, so scaling it in place does not
  // build up over updates.
  m.sunIllumination *= params.intensityMultiplier;
}

KUtils::Color skyColor(const SkyModel& m, const KUtils::Vector& d, float bsdfPdf) {
  const SunSkyParams& p = m.params;
  // Directions at or below the horizon are treated as about 89.94° from the zenith, because perez
  // divides by the cosine of theta. gamma still uses the true direction.
  const float theta = std::acos(std::clamp(d * p.up, 0.001f, 1.0f));
  const float cosGamma = d * p.sunDirection;
  const float gamma = cosGamma <= -1.0f ? pi : cosGamma >= 1.0f ? 0.0f : std::acos(cosGamma);

  const float x = perez(m.perezX, theta, gamma, m.thetaS, m.zenithX);
  const float y = perez(m.perezYChroma, theta, gamma, m.thetaS, m.zenithYChroma);
  const float luminance = perez(m.perezY, theta, gamma, m.thetaS, m.zenithY);

  KUtils::Color colour(0.0f, 0.0f, 0.0f);
  if (p.legacyModel) {
    colour = xyzToRgb(KUtils::Color(x * luminance / y, luminance, (1.0f - x - y) * luminance / y) / equalEnergyY);
  } else {
    const KUtils::Color rgb = xyzToRgb(KUtils::Color(x / y, 1.0f, (1.0f - x - y) / y));
    const float mn = mean(rgb);
    if (mn >= 1e-6f) colour = rgb * (luminance / mn);
  }
  colour *= p.intensityMultiplier;

  if (!p.invisible) {
    // The density with which light sampling picks a direction in the disc, in the same measure as
    // the lightPdf that SunLightDesc sets; the two formulas and the 0.999999 limit must change
    // together.
    const double k = m.cosSunRadius >= 0.999999f ? 1e18 : 1.0 / (1.0 - m.cosSunRadius);
    const double pdf = bsdfPdf;
    // Power heuristic: with bsdfPdf equal to k the disc counts half, with a much smaller one next
    // to nothing, as light sampling already covers it.
    const double f = pdf >= 1e-12 ? pdf * pdf / (k * k + pdf * pdf) : 0.0;
    if (f > 0.0 && cosGamma > m.cosSunRadius) colour += m.sunColor * static_cast<float>(f);
  }
  return colour;
}
