#include "samplescope/irradiancemap/irradiancesample.h"

#include <cmath>

namespace {

// The angle's divisor takes pi as a float: atan2 of pi in double precision then codes as 65534.
constexpr double twoPi = 2.0 * static_cast<double>(3.1415927f);

uint16_t quantize(double unit) {
  const double clamped = unit > 0.0 ? (unit < 1.0 ? unit : 1.0) : 0.0;
  return static_cast<uint16_t>(std::floor(65535.0 * clamped));
}

}  // namespace

DirectionCode DirectionCode::encode(const KUtils::Vector& direction) {
  const double angle = std::atan2(static_cast<double>(direction.y), static_cast<double>(direction.x));
  return DirectionCode{quantize(direction.z * 0.5 + 0.5), quantize(angle / twoPi + 0.5)};
}

KUtils::Vector DirectionCode::decode() const {
  const float z = (v / 65535.0f - 0.5f) * 2.0f;
  const float phi = (u / 65535.0f - 0.5f) * 2.0f * 3.1415927f;
  const float s = std::sqrt(1.0f - z * z);
  return KUtils::Vector(s * std::cos(phi), s * std::sin(phi), z);
}
