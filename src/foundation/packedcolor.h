// The core's packed colour, one 32-bit word per colour in irradiance samples and light records.
#pragma once

#include <cstdint>

#include "sobrane/color.h"

// Red, green and blue mantissas as signed bytes 0 to 2 and the shared exponent E in byte 3, each
// component mantissa * 2^(E - 135); the largest magnitude keeps a mantissa of 64 to 127, so it
// decodes to within one part in 64. Colours whose largest magnitude is below 1e-32 pack to 0.
uint32_t packColor(const KUtils::Color& c);
KUtils::Color unpackColor(uint32_t packed);
