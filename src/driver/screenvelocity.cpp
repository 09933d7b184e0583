/*
 * Measures a hit's motion against the ray's footprint: the two pixel steps at the hit serve as
 * axes, and the motion is resolved along them and along the ray.
 */
#include "driver/screenvelocity.h"

#include "driver/raycontext.h"
#include "host/interval.h"

using KUtils::Vector;

Vector screenVelocity3(const RayContext& context, const KUtils::Transform& cameraMotion) {
  const Vector zero(0.0f, 0.0f, 0.0f);
  if (!context.channelsEnabled) return zero;
  const Vector& d = context.ray.dir;
  float length = d.length();
  float along = static_cast<float>(context.hit.distance - context.rayMin) * length;
  const KUtils::RayDerivatives& derivatives = context.derivatives;
  Vector px = derivatives.dPdx + derivatives.dDdx * along;
  Vector py = derivatives.dPdy + derivatives.dDdy * along;
  Vector c = px ^ py;
  const Vector& p = context.hit.point;
  float ticksPerFrame = static_cast<float>(GetTicksPerFrame());
  // cameraMotion spans 8 ticks, so at 160 ticks per frame the factor is -160 / 8 = -20.
  Vector delta = (cameraMotion.transformPoint(p) - p) * (-ticksPerFrame / 8.0f) + context.channelRecord.motion;
  float z = length > 0.0f ? (d * delta) / length : 0.0f;
  float area2 = c * c;
  if (area2 < 1e-12f) return Vector(0.0f, 0.0f, z);
  // For px (1, 0, 0), py (0, 1, 0) and delta (2, 3, 0), c is (0, 0, 1) and area2 is 1, which gives
  // x 2 and y 3.
  return Vector(delta * (py ^ c) / area2, delta * (c ^ px) / area2, z);
}

std::array<float, 2> screenVelocity(const RayContext& context, const KUtils::Transform& cameraMotion) {
  Vector velocity = screenVelocity3(context, cameraMotion);
  return {velocity.x, velocity.y};
}
