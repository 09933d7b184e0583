/*
 * Turns two sample coordinates into a ray direction inside a glossy lobe and traces it. The Phong
 * and refraction samplers draw the direction itself around an axis, while Blinn and Ward draw a
 * half vector and mirror the view direction about it. The reflection samplers share one side test
 * and end in finishReflection; refraction has its own test and ending. Density and derivatives are
 * written to the spawned context before the trace that runs on it. The raw colours add up in
 * total, while each call returns the filtered one.
 */
#include "materials/glossylobesampler.h"

#include "driver/raycontext.h"
#include "materials/tangentframe.h"
#include "sobrane/kelosequencedata.h"
#include "sobrane/qmcsampler.h"

#include <algorithm>
#include <cmath>

using CoreColor = KUtils::Color;
using KUtils::Vector;

namespace {

constexpr CoreColor black(0.0f, 0.0f, 0.0f);
constexpr double traceEnd = 1e18;

// A direction on the wrong side of either normal, or too close to its surface plane.
bool leavesOnWrongSide(const Vector& d, const Vector& normal, const Vector& geomNormal, float side) {
  // With side -1 a direction passes only if both dot products are at least 0.001, with side +1
  // only if both are at most -0.001. A direction on which the two normals disagree is therefore
  // rejected, and a side of 0 rejects everything.
  return (normal * d) * side > -0.001f || (geomNormal * d) * side > -0.001f;
}

// The result has unit length only when u, v and w are orthonormal; callers with stretched tangents
// normalise it themselves.
Vector lobeDirection(const Vector& u, const Vector& v, const Vector& w, float cosTheta, float phi) {
  // Clamped because rounding can take the cosine slightly past 1, and the root of a negative
  // number is NaN.
  const float sinTheta = std::sqrt(std::max(0.0f, 1.0f - cosTheta * cosTheta));
  return u * (std::cos(phi) * sinTheta) + v * (std::sin(phi) * sinTheta) + w * cosTheta;
}

Vector reflectAbout(const Vector& w, const Vector& h) { return w - h * (2.0f * (h * w)); }

// A cosine-power lobe of exponent n drawn by u: cosθ = u^(1/(n+1)), and (n+1)·cosⁿθ, which is 2π
// times the density of the drawn direction.
struct CosinePowerDraw {
  float cosTheta;
  float density;
};

// For u = 0.25 and n = 1 the cosine is 0.25^(1/2) = 0.5 and the density 2 * 0.5 = 1. The second
// power is cosⁿθ written directly in terms of u.
CosinePowerDraw drawCosinePower(float u, float n) {
  return {std::pow(u, 1.0f / (n + 1.0f)), (n + 1.0f) * std::pow(u, n / (n + 1.0f))};
}

// Callers return this before anything is added to total, so a rejected sample leaves the sum as it
// was.
KUtils::Color rejected(int& valid) {
  valid = 0;
  return black;
}

}  // namespace

void GlossyLobeSampler::scaleResult(float factor) { total *= factor; }

float GlossyLobeSampler::secondCoordinate(const RayContext& spawned) {
  return spawned.getSequenceData()->qmcSampler->getValue(spawned, 1);
}

void GlossyLobeSampler::reflectDerivatives(const RayContext& parent, RayContext& spawned, const Vector& d) {
  // The view direction runs towards the surface, so the difference points along the half vector:
  // view (0, 0, -1) and d (0, 0, 1) give (0, 0, 2), then (0, 0, 1).
  Vector h = d - parent.viewDir;
  const float length = h.length();
  // When d hardly differs from the view direction the tiny vector stays undivided, and reflecting
  // about it leaves the derivatives almost unchanged.
  if (length >= 1e-6f) h /= length;
  spawned.derivatives.dDdx = reflectAbout(parent.derivatives.dDdx, h);
  spawned.derivatives.dDdy = reflectAbout(parent.derivatives.dDdy, h);
}

CoreColor GlossyLobeSampler::finishReflection(RayContext& parent, RayContext& spawned, const Vector& d) {
  reflectDerivatives(parent, spawned, d);
  const CoreColor c = spawned.traceUnitDir(d, 0.0, traceEnd);
  total += c;
  return c * filter;
}

void PhongLobeSampler::init(const Vector& newAxis, float newExponent, const KUtils::Matrix& stretch,
                            const CoreColor& newFilter, const Vector& newGeomNormal, const Vector& newNormal) {
  total = black;
  filter = newFilter;
  exponent = newExponent;
  axis = newAxis;
  normal = newNormal;
  geomNormal = newGeomNormal;
  Vector u, v;
  tangentFrame(axis, u, v);
  // Only the tangents are stretched. The axis stays as given, so the lobe changes its width but
  // not its centre.
  tangentU = u * stretch;
  tangentV = v * stretch;
  // An axis on the positive side of the geometric normal gives -1, with which the side test
  // accepts directions on the axis's own side.
  side = -signOf(axis * geomNormal);
}

CoreColor PhongLobeSampler::sample(KUtils::KeloContext& parentBase, KUtils::KeloContext& spawnedBase, float u,
                               int& valid) {
  RayContext& parent = static_cast<RayContext&>(parentBase);
  RayContext& spawned = static_cast<RayContext&>(spawnedBase);
  const float phi = shadingTwoPi * secondCoordinate(spawned);
  const CosinePowerDraw draw = drawCosinePower(u, exponent);
  spawned.sampleDensity = draw.density;
  // Stretched tangents can leave the vector off unit length, and traceUnitDir takes a unit
  // direction.
  const Vector d = KUtils::normalize(lobeDirection(tangentU, tangentV, axis, draw.cosTheta, phi));
  if (leavesOnWrongSide(d, normal, geomNormal, side)) return rejected(valid);
  return finishReflection(parent, spawned, d);
}

CoreColor BlinnLobeSampler::sample(KUtils::KeloContext& parentBase, KUtils::KeloContext& spawnedBase, float u,
                               int& valid) {
  RayContext& parent = static_cast<RayContext&>(parentBase);
  RayContext& spawned = static_cast<RayContext&>(spawnedBase);
  const Vector& viewDir = parent.viewDir;
  const float phi = shadingTwoPi * secondCoordinate(spawned);
  const CosinePowerDraw draw = drawCosinePower(u, exponent);
  const Vector h = KUtils::normalize(lobeDirection(basis[0], basis[1], basis[2], draw.cosTheta, phi));
  // The mirrored direction is D - 2(H·D)H, so k is the factor of H and its size is also the
  // divisor of the density. For H·D = -0.5, k is 1 and the density is half the drawn one.
  const float k = -2.0f * (h * viewDir);
  // A half vector square to the view mirrors it onto itself: a single direction.
  spawned.sampleDensity = k != 0.0f ? draw.density * 0.5f / std::fabs(k) : 1e18f;
  const Vector d = viewDir + h * k;
  if (leavesOnWrongSide(d, normal, geomNormal, side)) return rejected(valid);
  return finishReflection(parent, spawned, d);
}

CoreColor WardLobeSampler::sample(KUtils::KeloContext& parentBase, KUtils::KeloContext& spawnedBase, float u,
                              int& valid) {
  RayContext& parent = static_cast<RayContext&>(parentBase);
  RayContext& spawned = static_cast<RayContext&>(spawnedBase);
  const Vector& viewDir = parent.viewDir;
  const float phi = shadingTwoPi * secondCoordinate(spawned);
  const float l = std::max(0.0f, -std::log(1.0f - u));
  // This makes tan²θ equal to roughness * l. At u = 0 the half vector is the normal itself; with
  // roughness 0.5 and l = 6 the cosine is sqrt(1 / 4) = 0.5.
  const float cosTheta = std::sqrt(1.0f / (1.0f + roughness * l));
  Vector h = lobeDirection(basis[0], basis[1], basis[2], cosTheta, phi);
  const float length = h.length();
  if (length >= 1e-6f) h /= length;
  const Vector d = reflectAbout(viewDir, h);
  const float s = normal * d;
  const float o = -(normal * viewDir);
  // The last test also requires the view to meet the shading normal from the matching side by at
  // least 0.001. Written as a negated comparison, it rejects a NaN too.
  if (leavesOnWrongSide(d, normal, geomNormal, side) || !(side * o <= -0.001f)) return rejected(valid);
  // Both factors have passed the test with the same sign, so the product is positive and the root
  // below is defined.
  const float so = s * o;
  spawned.sampleDensity = so >= 1e-6f ? (1.0f - u) / (2.0f * roughness * std::sqrt(so)) : 1e18f;
  return finishReflection(parent, spawned, d);
}

CoreColor RefractionLobeSampler::sample(KUtils::KeloContext& parentBase, KUtils::KeloContext& spawnedBase, float u,
                                    int& valid) {
  RayContext& parent = static_cast<RayContext&>(parentBase);
  RayContext& spawned = static_cast<RayContext&>(spawnedBase);
  const float phi = shadingTwoPi * secondCoordinate(spawned);
  const CosinePowerDraw draw = drawCosinePower(u, exponent);
  // Needs no normalising as long as the tangents are the unstretched frame of a unit axis.
  const Vector d = lobeDirection(tangentU, tangentV, axis, draw.cosTheta, phi);
  // No side factor is used, so geomNormal must already be turned away from the refracted side when
  // the sampler is filled.
  if (geomNormal * d > 0.0f) return rejected(valid);
  spawned.derivatives.dDdx = Vector(0.0f, 0.0f, 0.0f);
  spawned.derivatives.dDdy = Vector(0.0f, 0.0f, 0.0f);
  spawned.sampleDensity = useLobeDensity != 0.0f ? draw.density : parent.sampleDensity;
  const CoreColor c = spawned.traceUnitDir(d, 0.0, traceEnd);
  total += c;
  return c * filter;
}
