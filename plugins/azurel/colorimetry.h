// Spectra to colours: the CIE 1964 10-degree observer, rounded to two decimals and sampled every
// 5 nm from 360 to 710 nm, integrates a spectrum to XYZ, and the inverse of the CIE RGB matrix
// takes XYZ to RGB in the CIE 1931 RGB primaries (equal-energy white).
#pragma once

#include "sobrane/color.h"

// A spectrum sampled at count evenly spaced wavelengths spanning [minWavelength, maxWavelength]
// end to end; the values are the caller's.
class TabulatedSpectrum {
public:
  TabulatedSpectrum(float minWavelength, float maxWavelength, int count, const float* values)
      : minWavelength(minWavelength), maxWavelength(maxWavelength), count(count), values(values) {}
  virtual ~TabulatedSpectrum() = default;

  // Linear between neighbouring samples; 0 outside [minWavelength, maxWavelength).
  virtual float evaluate(float wavelength) const;

  float minWavelength;
  float maxWavelength;
  int count;
  const float* values;
};

// X, Y and Z of the spectrum, in the colour's r, g and b.
KUtils::Color spectrumToXYZ(const TabulatedSpectrum& spectrum);
KUtils::Color xyzToRgb(const KUtils::Color& xyz);
