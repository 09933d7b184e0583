// The irradiance sample of the global-illumination cache: 84 bytes in a documented field order,
// which the current irradiance-map file stores unchanged.
#pragma once

#include "sobrane/vector.h"

#include <cstddef>
#include <cstdint>

// A unit direction in two 16-bit words: v codes z over [-1, 1], u the angle atan2(y, x) over
// [-pi, pi], each scaled to 0..65535 and cut toward zero.
struct DirectionCode {
  uint16_t v;
  uint16_t u;

  // Coordinates outside the range (and NaN) clamp to its ends.
  static DirectionCode encode(const KUtils::Vector& direction);
  // A unit vector within the coding's step of the one encoded.
  KUtils::Vector decode() const;
};

struct IrradianceSample {
  KUtils::Vector position;
  KUtils::Vector normal;           // unit
  float size;                      // the reach of the sample, from the sample-size pass
  uint32_t color;                  // packed (foundation/packedcolor.h), the irradiance
  uint32_t color2;                 // packed
  DirectionCode normalCode;
  DirectionCode directionCode;
  int32_t group;                   // 0 for none, else positive
  uint32_t extraColors[6];         // packed
  int32_t level;                   // neighbours have a level no greater than the sample's
  float distance;                  // noDistance for none
  float stamp;                     // time stamp; a load shifts it

  static constexpr float noDistance = 1e18f;
};

static_assert(sizeof(IrradianceSample) == 84, "the file stores the record unchanged");
static_assert(offsetof(IrradianceSample, size) == 24 && offsetof(IrradianceSample, normalCode) == 36 &&
              offsetof(IrradianceSample, group) == 44 && offsetof(IrradianceSample, extraColors) == 48 &&
              offsetof(IrradianceSample, level) == 72 && offsetof(IrradianceSample, stamp) == 80);
