/*
 * Tabulates absorption coefficients and builds a solar spectrum. Each exported table pairs a
 * wavelength array with a value array that live as long as the module, and one lookup interpolates
 * in whichever table it is given. The spectrum comes from a formula: a black-body shape is
 * computed band by band, then scaled so that the bands reach a fixed total. It is built on the
 * first request and shared by reference afterwards.
 */
#include "azurel/atmosphere.h"

#include <cmath>
#include <iterator>

namespace {

const float ozoneWavelengths[] = {
    300, 305, 310, 315, 320, 325, 330, 335, 340, 345, 350, 355, 445, 450, 455, 460, 465, 470, 475, 480, 485, 490,
    495, 500, 505, 510, 515, 520, 525, 530, 535, 540, 545, 550, 555, 560, 565, 570, 575, 580, 585, 590, 595, 600,
    605, 610, 620, 630, 640, 650, 660, 670, 680, 690, 700, 710, 720, 730, 740, 750, 760, 770, 780, 790};
const float ozoneValues[] = {
    10.0f, 4.8f, 2.7f, 1.35f, 0.8f, 0.38f, 0.16f, 0.075f, 0.04f, 0.019f, 0.007f, 0.0f, 0.003f, 0.003f, 0.004f,
    0.006f, 0.008f, 0.009f, 0.012f, 0.014f, 0.017f, 0.021f, 0.025f, 0.03f, 0.035f, 0.04f, 0.045f, 0.048f, 0.057f,
    0.063f, 0.07f, 0.075f, 0.08f, 0.085f, 0.095f, 0.103f, 0.11f, 0.12f, 0.122f, 0.12f, 0.118f, 0.115f, 0.12f,
    0.125f, 0.13f, 0.12f, 0.105f, 0.09f, 0.079f, 0.067f, 0.057f, 0.048f, 0.036f, 0.028f, 0.023f, 0.018f, 0.014f,
    0.011f, 0.01f, 0.009f, 0.007f, 0.004f, 0.0f, 0.0f};
static_assert(std::size(ozoneWavelengths) == 64 && std::size(ozoneValues) == 64);

const float mixedGasWavelengths[] = {759, 760, 770, 771};
const float mixedGasValues[] = {0.0f, 3.0f, 0.21f, 0.0f};

const float waterVapourWavelengths[] = {689, 690, 700, 710, 720, 730, 740, 750, 760, 770, 780, 790, 800};
const float waterVapourValues[] = {0.0f,  0.016f,   0.024f,   0.0125f, 1.0f,    0.87f,  0.061f,
                                   0.001f, 0.00001f, 0.00001f, 0.0006f, 0.0175f, 0.036f};

// The sun as a black body of 6000 K, the temperature at which the shape meets the measured
// spectrum's rows in the visible within a few percent; scaled to the solar constant.
constexpr double sunTemperature = 6000.0;
constexpr double solarConstant = 1366.9;
constexpr double secondRadiationConstant = 1.438777;  // hc/k in cm K

SolarSpectrum makeSolarSpectrum() {
  SolarSpectrum spectrum{};
  double planck[SolarSpectrum::count];
  double total = 0.0;
  for (int k = 0; k < SolarSpectrum::count; ++k) {
    const double wavenumber = 60.0 + 20.0 * k;
    // Constant factors of Planck's law are left out because the scaling in the second pass cancels
    // them. At the first band the exponent is only 1.438777 × 60 / 6000 ≈ 0.0144, where exp(x) - 1
    // would lose digits that expm1 keeps.
    planck[k] = wavenumber * wavenumber * wavenumber /
                std::expm1(secondRadiationConstant * wavenumber / sunTemperature);
    total += planck[k] * 20.0;
  }
  for (int k = 0; k < SolarSpectrum::count; ++k) {
    spectrum.wavenumbers[k] = static_cast<float>(60.0 + 20.0 * k);
    spectrum.values[k] = static_cast<float>(planck[k] * solarConstant / total);
  }
  return spectrum;
}

} // namespace

// The count is taken from the values alone, so a row added to one array needs its partner in the
// other.
const AbsorptionTable ozoneAbsorption{ozoneWavelengths, ozoneValues, static_cast<int>(std::size(ozoneValues))};
const AbsorptionTable mixedGasAbsorption{mixedGasWavelengths, mixedGasValues,
                                         static_cast<int>(std::size(mixedGasValues))};
const AbsorptionTable waterVapourAbsorption{waterVapourWavelengths, waterVapourValues,
                                            static_cast<int>(std::size(waterVapourValues))};

float absorption(const AbsorptionTable& table, float wavelength) {
  // This test also bounds the search below: the last entry is above wavelength, so the loop stops
  // inside the table.
  if (wavelength < table.wavelengths[0] || wavelength >= table.wavelengths[table.count - 1]) return 0.0f;
  int i = 1;
  while (table.wavelengths[i] < wavelength) ++i;
  const float w0 = table.wavelengths[i - 1], w1 = table.wavelengths[i];
  // Ozone at 302 nm lies between 300 and 305, so f is 0.4 and the result 10.0 × 0.6 + 4.8 × 0.4 =
  // 7.92.
  const float f = (wavelength - w0) / (w1 - w0);
  return table.values[i - 1] * (1.0f - f) + table.values[i] * f;
}

const SolarSpectrum& solarSpectrum() {
  static const SolarSpectrum spectrum = makeSolarSpectrum();
  return spectrum;
}
