// The area light's photons: plane and sphere emit from their surface with a cosine distribution,
// the dome inwards from a disc around the light so that its photons cross the target radius. A
// photon's power is the light's flux share of one photon, so that photons land with the density
// of the light's direct light.
#include "lights/arealightdesc.h"

#include "driver/kelo.h"
#include "driver/raycontext.h"
#include "foundation/tangentframe.h"
#include "lights/kelolight.h"
#include "sobrane/kelosequencedata.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using CoreColor = KUtils::Color;
using KUtils::Vector;

namespace {

constexpr float pi = std::numbers::pi_v<float>;

// A direction of cosine u' about axis z, at angle phi about it, over the unit axes x and y.
Vector cosineDirection(float uPrime, float phi, const Vector& x, const Vector& y, const Vector& z) {
  const float sinTheta = std::sqrt(std::max(0.0f, 1.0f - uPrime));
  return x * (std::cos(phi) * sinTheta) + y * (std::sin(phi) * sinTheta) + z * std::sqrt(uPrime);
}

}  // namespace

float AreaLightDesc::Sampler::emitPhoton(KUtils::KeloContext& context, float scale) {
  if (desc.sampleCount <= 0 || (desc.type != lightPlane && desc.type != lightSphere && desc.type != lightDome))
    return 0.0f;
  const bool motionBlur = context.getSequenceData()->params.moblur_on != 0;
  const float u1 = context.getQMCValue(), u2 = context.getQMCValue();
  Vector origin, direction;
  CoreColor power(0.0f, 0.0f, 0.0f);
  float time = 0.0f;
  if (desc.type == lightPlane) {
    const float u = context.getQMCValue(), v = context.getQMCValue();
    if (motionBlur) time = context.getQMCValue();
    const AreaLightSample s = desc.prepareSample(time);
    origin = s.corner[0] + (s.corner[1] - s.corner[0]) * u1 + (s.corner[3] - s.corner[0]) * u2;
    // A double-sided plane picks its side with u and gives each side the full cosine spread.
    const bool otherSide = desc.doubleSided && u < 0.5f;
    const float uPrime = !desc.doubleSided ? u : otherSide ? 2.0f * u : 2.0f * u - 1.0f;
    direction = cosineDirection(uPrime, 2.0f * pi * v, unitOrSame(s.axis[0]), unitOrSame(s.axis[1]),
                                unitOrSame(s.axis[2]));
    if (desc.emissionSign() < 0.0f) direction = -direction;
    if (otherSide) direction = -direction;
    CoreColor colour = s.intensity;
    if (desc.skylightPortal) {
      Kelo& driver = static_cast<Kelo&>(static_cast<ThreadDataRenderer&>(*context.getRenderer()));
      colour = driver.getGIBgColor(KUtils::Ray(origin, -direction), context);
    }
    power = colour * (2.0f * s.size[0] * s.size[1] / pi * scale * (desc.doubleSided ? 2.0f : 1.0f));
  } else if (desc.type == lightSphere) {
    const float r1 = context.getQMCValue(), r2 = context.getQMCValue();
    if (motionBlur) time = context.getQMCValue();
    const AreaLightSample s = desc.prepareSample(time);
    const float z = 1.0f - 2.0f * u1, ring = std::sqrt(std::max(0.0f, 1.0f - z * z)), phi = 2.0f * pi * u2;
    const Vector n(ring * std::cos(phi), ring * std::sin(phi), z);
    origin = s.centre + n * s.size[0];
    Vector t1, t2;
    tangentFrame(n, t1, t2);
    direction = cosineDirection(r1, 2.0f * pi * r2, t1, t2, n);
    power = s.intensity * (2.0f * s.size[0] * s.size[0] * scale);
  } else {
    const float range = desc.domeSpherical ? 2.0f : 1.0f;
    CoreColor colour = desc.samples[0].intensity;
    float weight = 1.0f;
    if (desc.domeTextured()) {
      CoreColor leaf;
      const Vector point = desc.importanceTree.sample(u1, u2, &leaf);
      direction = desc.domeDirection(point.x, point.y);
      colour = desc.domeLeafColor(leaf, direction);
      weight = point.z;
    } else {
      direction = desc.domeDirection(u1, u2);
    }
    const float r1 = context.getQMCValue(), r2 = context.getQMCValue();
    if (motionBlur) time = context.getQMCValue();
    Vector t1, t2;
    tangentFrame(direction, t1, t2);
    const float radius = desc.targetRadius * std::sqrt(r1), angle = 2.0f * pi * r2;
    const Vector through = desc.samples[0].translation + (t1 * std::cos(angle) + t2 * std::sin(angle)) * radius;
    origin = through + direction * desc.emitRadius;
    direction = -direction;
    power = colour * (range * weight * desc.targetRadius * desc.targetRadius * scale);
  }
  context.setRay(0.0, 0.0, KUtils::Ray(origin, direction), time, 0.0, 1e18, nullptr, CoreColor(1.0f, 1.0f, 1.0f));
  context.photonColor = power;
  context.setCurrentLight(static_cast<ObjLightDesc*>(&desc));
  return power.r;
}
