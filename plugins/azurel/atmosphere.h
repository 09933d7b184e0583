// What the sun's light meets on its way down: the extraterrestrial solar spectrum and the
// absorption coefficients of ozone, the uniformly mixed gases and water vapour by wavelength.
#pragma once

// Coefficients at increasing wavelengths (nm).
struct AbsorptionTable {
  const float* wavelengths;
  const float* values;
  int count;
};

extern const AbsorptionTable ozoneAbsorption;        // k_o, 1/cm
extern const AbsorptionTable mixedGasAbsorption;     // k_g
extern const AbsorptionTable waterVapourAbsorption;  // k_wa

// Linear between the first tabulated wavelength at or above wavelength and the one before it; 0
// below the first wavelength and at or above the last.
float absorption(const AbsorptionTable& table, float wavelength);

// The extraterrestrial solar irradiance in bands of 20 1/cm from 60 to 49960 1/cm: the value of
// band k, at wavenumber 60 + 20k, is the irradiance per unit wavenumber (W/m² per 1/cm), so that
// value × 20 is the band's share; the bands add up to the solar constant, 1366.9 W/m².
struct SolarSpectrum {
  static constexpr int count = 2496;
  float wavenumbers[count];
  float values[count];
};

const SolarSpectrum& solarSpectrum();
