#include "materials/tangentframe.h"

using KUtils::Vector;

void tangentFrame(const Vector& axis, Vector& u, Vector& v) {
  u = axis ^ Vector(0.643782f, 0.98432f, 0.324632f);
  if (u.lengthSqr() < 1e-12f) u = axis ^ Vector(0.432902f, 0.43223f, 0.908953f);
  u = KUtils::normalize(u);
  v = KUtils::normalize(axis ^ u);
}

float lightSampleWeight(float halfLobeDensity, float lightDensity) {
  // In double, so that the mirror density 1e18 squared neither overflows nor swamps the lobe.
  const double k2 = static_cast<double>(lightDensity) * lightDensity;
  const double v4 = 4.0 * static_cast<double>(halfLobeDensity) * halfLobeDensity;
  if (k2 + v4 <= 0.0) return 1.0f;
  return static_cast<float>(k2 / (k2 + v4));
}
