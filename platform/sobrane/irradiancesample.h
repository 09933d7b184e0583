// The irradiance sample of the global-illumination cache: 84 bytes in a fixed field order, which
// the current irradiance-map file stores unchanged. Header only, so that the tools that read and
// write maps share it with the core's interface without linking the core.
#pragma once

#include "sobrane/vector.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace KUtils {

// A unit direction in two 16-bit words: v codes z over [-1, 1], u the angle atan2(y, x) over
// [-pi, pi], each scaled to 0..65535 and cut toward zero.
struct DirectionCode {
  uint16_t v = 0;
  uint16_t u = 0;

  // Coordinates outside the range (and NaN) clamp to its ends.
  static DirectionCode encode(const Vector& direction) {
    // The angle's divisor takes pi as a float: atan2 of pi in double precision then codes as 65534.
    constexpr double twoPi = 2.0 * static_cast<double>(3.1415927f);
    const double angle = std::atan2(static_cast<double>(direction.y), static_cast<double>(direction.x));
    return DirectionCode{quantize(direction.z * 0.5 + 0.5), quantize(angle / twoPi + 0.5)};
  }
  // A unit vector within the coding's step of the one encoded.
  Vector decode() const {
    const float z = (v / 65535.0f - 0.5f) * 2.0f;
    const float phi = (u / 65535.0f - 0.5f) * 2.0f * 3.1415927f;
    const float s = std::sqrt(1.0f - z * z);
    return Vector(s * std::cos(phi), s * std::sin(phi), z);
  }

private:
  static uint16_t quantize(double unit) {
    const double clamped = unit > 0.0 ? (unit < 1.0 ? unit : 1.0) : 0.0;
    return static_cast<uint16_t>(std::floor(65535.0 * clamped));
  }
};

// A new sample is all zeros, which every packed colour reads as black.
struct IrradianceSample {
  Vector position{0.0f, 0.0f, 0.0f};
  Vector normal{0.0f, 0.0f, 0.0f};  // unit
  float size = 0.0f;                // the reach of the sample, from the sample-size pass
  uint32_t color = 0;               // packed (foundation/packedcolor.h), the irradiance
  uint32_t color2 = 0;              // packed
  DirectionCode normalCode;
  DirectionCode directionCode;
  int32_t group = 0;                // 0 for none, else positive
  uint32_t extraColors[6] = {};     // packed; a light's record keeps its red, green and blue gradients in 0 to 2
  int32_t level = 0;                // neighbours have a level no greater than the sample's
  float distance = 0.0f;            // noDistance for none
  float stamp = 0.0f;               // time stamp; a load shifts it

  static constexpr float noDistance = 1e18f;
};

static_assert(sizeof(IrradianceSample) == 84, "the file stores the record unchanged");
static_assert(offsetof(IrradianceSample, size) == 24 && offsetof(IrradianceSample, color) == 28 &&
              offsetof(IrradianceSample, normalCode) == 36 && offsetof(IrradianceSample, group) == 44 &&
              offsetof(IrradianceSample, extraColors) == 48 && offsetof(IrradianceSample, level) == 72 &&
              offsetof(IrradianceSample, distance) == 76 && offsetof(IrradianceSample, stamp) == 80);

}  // namespace KUtils
