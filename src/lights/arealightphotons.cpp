// Photons of the area light for the core's photon maps: the plane and the sphere emit from their
// surface with a cosine distribution, the dome inwards through a disc around the light, so that
// its photons cross the region of its target radius. Their power is such that the photons of one
// light landing on a surface carry, per unit area, the light's direct value there times the same
// constant N c / 2 pi for every type (N photons of power scale c).
#include "lights/arealightdesc.h"

#include "driver/kelo.h"
#include "lights/kelolight.h"
#include "sobrane/kelocontext.h"
#include "sobrane/kelosequencedata.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using CoreColor = KUtils::Color;
using KUtils::Vector;

namespace {

constexpr float pi = std::numbers::pi_v<float>;

// A direction about unit axis n with the cosine distribution (cos θ = √u, φ = 2π v), on tangents
// t1 and t2.
Vector cosineDirection(const Vector& n, const Vector& t1, const Vector& t2, float u, float v) {
  const float sinTheta = std::sqrt(std::max(0.0f, 1.0f - u)), phi = 2.0f * pi * v;
  return (t1 * std::cos(phi) + t2 * std::sin(phi)) * sinTheta + n * std::sqrt(u);
}

}  // namespace

float AreaLightDesc::Sampler::emitPhoton(KUtils::KeloContext& context, float power) {
  const float u1 = context.getQMCValue(), u2 = context.getQMCValue();
  const bool known = desc.type == lightPlane || desc.type == lightSphere || desc.type == lightDome;
  if (!known || desc.sampleCount <= 0) {
    context.photonColor = CoreColor(0.0f, 0.0f, 0.0f);
    return 0.0f;
  }
  // The two per-type numbers, then the time only when the shutter is open over an interval.
  const float a = context.getQMCValue(), b = context.getQMCValue();
  const KUtils::KeloSequenceData* sequence = context.getSequenceData();
  const float tau = sequence && sequence->params.moblur_on ? context.getQMCValue() : 0.0f;

  Vector origin, direction;
  CoreColor photon;
  if (desc.type == lightPlane) {
    const AreaLightSample s = desc.prepareSample(tau);
    origin = s.corner[0] + (s.corner[1] - s.corner[0]) * u1 + (s.corner[3] - s.corner[0]) * u2;
    // A double-sided plane sends the photons of u below 0.5 to its other side; each side takes
    // the full cosine distribution from the rescaled number and the full colour.
    float u = a, side = 1.0f, sides = 1.0f;
    if (desc.doubleSided) {
      side = a < 0.5f ? -1.0f : 1.0f;
      u = a < 0.5f ? 2.0f * a : 2.0f * a - 1.0f;
      sides = 2.0f;
    }
    // The emission normal already points to the emitting side; unit axes keep a scaled node's
    // directions unit vectors.
    direction = cosineDirection(s.normal, unitOrSame(s.axis[0]), unitOrSame(s.axis[1]), u, b) * side;
    CoreColor colour = s.intensity;
    if (desc.skylightPortal && context.core)
      colour = static_cast<Kelo*>(context.core)->getGIBgColor(KUtils::Ray(origin, -direction), context);
    photon = colour * (2.0f * s.size[0] * s.size[1] / pi * sides * power);
  } else if (desc.type == lightSphere) {
    const AreaLightSample s = desc.prepareSample(tau);
    const float z = 1.0f - 2.0f * u1, r = std::sqrt(std::max(0.0f, 1.0f - z * z)), phi = 2.0f * pi * u2;
    const Vector n(r * std::cos(phi), r * std::sin(phi), z);
    Vector t1, t2;
    frameOf(n, t1, t2);
    origin = s.centre + n * s.size[0];
    direction = cosineDirection(n, t1, t2, a, b);
    photon = s.intensity * (2.0f * s.size[0] * s.size[0] * power);
  } else {
    // Both the plain and the textured dome carry the range r_d, as their direct light does.
    const float range = desc.domeSpherical ? 2.0f : 1.0f;
    Vector d;
    CoreColor colour;
    if (desc.domeTextured()) {
      CoreColor leaf;
      const Vector point = desc.importanceTree.sample(u1, u2, &leaf);
      d = desc.domeDirection(point.x, point.y);
      colour = desc.domeSampleColor(leaf, d) * (range * point.z);
    } else {
      d = desc.domeDirection(u1, u2);
      colour = desc.samples[0].intensity * range;
    }
    Vector t1, t2;
    frameOf(d, t1, t2);
    const float radius = desc.targetRadius * std::sqrt(a), phi = 2.0f * pi * b;
    const Vector through = desc.samples[0].translation + (t1 * std::cos(phi) + t2 * std::sin(phi)) * radius;
    origin = through + d * desc.emitRadius;
    direction = -d;
    photon = colour * (desc.targetRadius * desc.targetRadius * power);
  }
  context.setRay(0.0, 0.0, KUtils::Ray(origin, direction), tau, 0.0, 1e18, nullptr, CoreColor(1.0f, 1.0f, 1.0f));
  context.photonColor = photon;
  context.setCurrentLight(static_cast<ObjLightDesc*>(&desc));
  return photon.r;
}
