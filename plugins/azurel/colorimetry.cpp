/*
 * Turns a sampled spectrum into a colour in two steps. The spectrum is read at each wavelength of
 * the observer tables, weighted by the three curves and summed to XYZ; a matrix inverted at load
 * time then takes XYZ to RGB. The steps are separate calls, so a caller can add or scale XYZ
 * values before converting.
 */
#include "azurel/colorimetry.h"

#include "sobrane/matrix.h"

namespace {

constexpr float observerStart = 360.0f;
constexpr float observerStep = 5.0f;
// Entry i of each curve belongs to 360 + 5i nm, so the last one, i = 70, is 710 nm. The three
// curves share this indexing.
constexpr int observerCount = 71;

// CIE 1964 supplementary standard observer, x̄10, ȳ10, z̄10.
constexpr float observerX[observerCount] = {
    0, 0, 0, 0, 0, 0, 0, 0.01f, 0.02f, 0.04f, 0.08f, 0.14f, 0.2f, 0.26f, 0.31f, 0.36f, 0.38f, 0.39f,
    0.37f, 0.34f, 0.3f, 0.25f, 0.2f, 0.13f, 0.08f, 0.04f, 0.02f, 0.01f, 0, 0.02f, 0.04f, 0.07f, 0.12f,
    0.17f, 0.24f, 0.3f, 0.38f, 0.45f, 0.53f, 0.62f, 0.71f, 0.79f, 0.88f, 0.95f, 1.01f, 1.07f, 1.12f,
    1.13f, 1.12f, 1.09f, 1.03f, 0.95f, 0.86f, 0.75f, 0.65f, 0.54f, 0.43f, 0.34f, 0.27f, 0.2f, 0.15f,
    0.11f, 0.08f, 0.06f, 0.04f, 0.03f, 0.02f, 0.01f, 0.01f, 0.01f, 0};
constexpr float observerY[observerCount] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.01f, 0.01f, 0.02f, 0.03f, 0.04f, 0.05f, 0.06f, 0.07f, 0.09f,
    0.11f, 0.13f, 0.15f, 0.19f, 0.22f, 0.25f, 0.3f, 0.34f, 0.4f, 0.46f, 0.53f, 0.61f, 0.69f, 0.76f,
    0.82f, 0.88f, 0.92f, 0.96f, 0.98f, 0.99f, 1, 1, 0.98f, 0.96f, 0.92f, 0.87f, 0.83f, 0.78f, 0.72f,
    0.66f, 0.59f, 0.53f, 0.46f, 0.4f, 0.34f, 0.28f, 0.23f, 0.18f, 0.14f, 0.11f, 0.08f, 0.06f, 0.04f,
    0.03f, 0.02f, 0.02f, 0.01f, 0.01f, 0.01f, 0, 0, 0};
constexpr float observerZ[observerCount] = {
    0, 0, 0, 0, 0, 0, 0.01f, 0.03f, 0.09f, 0.2f, 0.39f, 0.66f, 0.97f, 1.28f, 1.55f, 1.8f, 1.97f,
    2.03f, 1.99f, 1.9f, 1.75f, 1.55f, 1.32f, 1.03f, 0.77f, 0.57f, 0.42f, 0.3f, 0.22f, 0.16f, 0.11f,
    0.08f, 0.06f, 0.04f, 0.03f, 0.02f, 0.01f, 0.01f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// XYZ = RGB × rgbToXyz (colours as row vectors).
const KUtils::Matrix rgbToXyz = KUtils::Matrix(KUtils::Vector(0.488718f, 0.310680f, 0.200602f),
                                               KUtils::Vector(0.176204f, 0.812985f, 0.0108109f),
                                               KUtils::Vector(0.0f, 0.0102048f, 0.989795f))
                                    .transpose();
// Computed once as the plug-in loads.
const KUtils::Matrix xyzToRgbMatrix = rgbToXyz.inverse();

} // namespace

float TabulatedSpectrum::evaluate(float wavelength) const {
  if (wavelength < minWavelength || wavelength >= maxWavelength) return 0.0f;
  // Position in sample steps: with 41 samples from 400 to 800 nm, 455 nm gives 55 × 40 / 400 =
  // 5.5, halfway between samples 5 and 6.
  const float t = (wavelength - minWavelength) * static_cast<float>(count - 1) / (maxWavelength - minWavelength);
  const int i = static_cast<int>(t);
  // Rounding can lift t to count - 1 just below the end, where values[i + 1] would lie past the
  // array. A spectrum with one sample also ends here with 0.
  if (i < 0 || i >= count - 1) return 0.0f;
  const float f = t - static_cast<float>(i);
  return values[i] * (1.0f - f) + values[i + 1] * f;
}

KUtils::Color spectrumToXYZ(const TabulatedSpectrum& spectrum) {
  KUtils::Color xyz(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < observerCount; ++i) {
    // Wavelengths that the spectrum doesn't cover read as 0: one that starts at 400 nm adds
    // nothing in the first eight steps.
    const float s = spectrum.evaluate(static_cast<float>(i) * observerStep + observerStart);
    xyz += KUtils::Color(s * observerX[i], s * observerY[i], s * observerZ[i]);
  }
  // Rectangle rule: the sum times the 5 nm step. Nothing divides by the observer's own sum, so the
  // result keeps the spectrum's scale.
  return xyz * observerStep;
}

KUtils::Color xyzToRgb(const KUtils::Color& xyz) {
  // The vector stands on the left because the matrix is built for row vectors. Components may come
  // out negative; they are not clamped here.
  const KUtils::Vector rgb = KUtils::Vector(xyz.r, xyz.g, xyz.b) * xyzToRgbMatrix;
  return KUtils::Color(rgb.x, rgb.y, rgb.z);
}
