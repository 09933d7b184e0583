// The irradiance sample as bytes: the 84-byte little-endian record that the current map file and
// the sample streams carry, written and read field by field.
#pragma once

#include "sobrane/irradiancesample.h"

#include <cstdint>

struct SampleRecord {
  static constexpr int bytes = 84;

  // Little-endian 32-bit words at any address.
  static uint32_t getWord(const unsigned char* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
  }
  static void putWord(unsigned char* at, uint32_t word) {
    at[0] = static_cast<unsigned char>(word);
    at[1] = static_cast<unsigned char>(word >> 8);
    at[2] = static_cast<unsigned char>(word >> 16);
    at[3] = static_cast<unsigned char>(word >> 24);
  }
  static float getFloat(const unsigned char* at);
  static void putFloat(unsigned char* at, float value);
  // v in the low half, u in the high one.
  static KUtils::DirectionCode getDirectionCode(const unsigned char* at);

  // Writes the sample's bytes to out[0 .. bytes).
  static void encode(const KUtils::IrradianceSample& sample, unsigned char* out);
  // The sample of record[0 .. bytes), every bit kept.
  static KUtils::IrradianceSample decode(const unsigned char* record);
};
