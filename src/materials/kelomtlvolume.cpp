/*
 * Shading of a ray segment inside an object, ending in one of four results: fogged, fully clear,
 * opaque black, or the light seen along one scattered ray. shade() draws a free path with
 * scatterDistance, compares it with the segment and the thickness limit, and only then draws a
 * direction with scatterDirection and traces on. The spawned context supplies the random draws and
 * the new ray, and each path that creates it must release it.
 */
#include "materials/kelomtlvolume.h"

#include "foundation/tangentframe.h"
#include "materials/kelomtl.h"
#include "materials/materialrayflags.h"
#include "sobrane/kelocontext.h"
#include "sobrane/ray.h"

#include <algorithm>
#include <cmath>

using CoreColor = KUtils::Color;
using KUtils::Vector;

namespace {

constexpr CoreColor black(0.0f, 0.0f, 0.0f);
constexpr CoreColor white(1.0f, 1.0f, 1.0f);
constexpr unsigned scatterRayFlags = 0x8000;
constexpr float twoPi = 6.2831855f;

// The segment seen through the fog alone: fog^k per component.
void fogOnly(KUtils::KeloContext &context, const Color &fog, float k) {
  const CoreColor t(std::pow(fog.r, k), std::pow(fog.g, k), std::pow(fog.b, k));
  context.resultTransparency = t;
  context.resultAlphaTransparency = t;
  context.resultColor = black;
  context.resultAlpha = CoreColor(std::max(1.0f - t.r, 0.0f), std::max(1.0f - t.g, 0.0f), std::max(1.0f - t.b, 0.0f));
}

}  // namespace

// A draw of 0.25 in a fog of 0.5 gives ln 0.25 / ln 0.5 = 2. At b = 1 the divisor would be 0,
// which shade() rules out beforehand.
float KeloMtlVolume::scatterDistance(float u, float b) { return b > 0.0f ? std::log(u) / std::log(b) : 0.0f; }

Vector KeloMtlVolume::scatterDirection(const Vector &n, float u1, float u2, float g, float f) {
  const float phi = twoPi * u2;
  // Testing f <= 0 here also keeps the backward formula from dividing by zero.
  const bool forward = u1 > f || f <= 0.0f;
  // Each side rescales its share of u1 to 0..1: with f = 0.25 and g = 0, u1 = 0.625 gives 0.375 /
  // 0.75, a cosine of 0.5.
  const float v = forward ? std::pow((u1 - f) / (1.0f - f), 1.0f / (g + 1.0f)) : std::pow(u1 / f, 1.0f / (g + 1.0f));
  const float w = std::sqrt(std::max(0.0f, 1.0f - v * v));
  Vector e1, e2;
  tangentFrame(n, e1, e2);
  const Vector direction = e1 * (w * std::cos(phi)) + e2 * (w * std::sin(phi)) + n * v;
  return forward ? direction : -direction;
}

float KeloMtlVolume::getIOR() { return mtl_.cache().refraction_ior; }

float KeloMtlVolume::getMaxFog() {
  const Color &fog = mtl_.cache().refraction_fogColor;
  return std::max({fog.r, fog.g, fog.b});
}

void KeloMtlVolume::shade(KUtils::KeloContext &context) {
  const KeloMtlCache &c = mtl_.cache();
  const Vector d = context.hit.point - context.ray.p;
  const float length = d.length();
  const float k = std::pow(length, c.fogBiasFactor);
  const Color &fog = c.refraction_fogColor;
  // The zero length test also protects the division by length below.
  if (!c.translucency_on || length <= 0.0f || (context.rayFlags & materialrays::shadowRay) ||
      !(context.rayFlags & materialrays::translucentRefraction)) {
    fogOnly(context, fog, k);
    return;
  }

  const float b = getMaxFog();
  // Fog this close to 1 has a logarithm near zero, so free paths would grow without bound.
  if (b > 0.9999f) {
    context.resultColor = black;
    context.resultAlpha = black;
    context.resultTransparency = white;
    context.resultAlphaTransparency = white;
    return;
  }
  const Vector n = d / length;
  KUtils::KeloContext *scatter = context.newSpawnContext(0, white, scatterRayFlags, -context.hit.geomNormal);
  // With this flag cleared, the continued ray takes the fog branch above instead of scattering
  // again.
  scatter->rayFlags &= ~materialrays::translucentRefraction;
  const float s = scatterDistance(scatter->getQMCValue(), b);
  if (s > length) {
    scatter->releaseContext();
    fogOnly(context, fog, k);
    return;
  }
  // An event deeper than the thickness limit is absorbed: black and opaque.
  if (s > c.translucency_thickness) {
    scatter->releaseContext();
    context.resultColor = black;
    context.resultTransparency = black;
    context.resultAlphaTransparency = black;
    context.resultAlpha = white;
    return;
  }
  // Powers, not exponentials of logarithms, so that 0^0 is 1.
  const float bs = std::pow(b, s);
  // Dividing by b^s leaves the strongest component at the multiplier: fog (0.5, 0.25, 0.25) with s
  // = 2 and multiplier 1 gives (1, 0.25, 0.25).
  const CoreColor a(std::pow(fog.r, s) * c.translucency_multiplier / bs,
                    std::pow(fog.g, s) * c.translucency_multiplier / bs,
                    std::pow(fog.b, s) * c.translucency_multiplier / bs);
  scatter->weight *= a;

  const float u1 = scatter->getQMCValue();
  const float u2 = scatter->getQMCValue();
  const Vector direction = scatterDirection(n, u1, u2, c.scatterGain, c.translucency_fbCoeff);
  const Vector origin = context.ray.p + n * s;
  scatter->ray.p = origin;
  const CoreColor seen = scatter->traceUnitRay(KUtils::Ray(origin, direction), 0.0, 1e18) * a;
  scatter->releaseContext();
  context.resultColor = seen;
  context.resultTransparency = black;
  context.resultAlphaTransparency = black;
  context.resultAlpha = white;
}
