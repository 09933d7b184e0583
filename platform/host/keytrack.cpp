/*
 * Linear blends for KeyTrack, and one process-wide animate flag.
 */
#include "host/keytrack.h"

#include "host/matrix3.h"

float blend(float a, float b, float u) { return a + (b - a) * u; }

Matrix3 blend(const Matrix3 &a, const Matrix3 &b, float u) {
  Matrix3 m;
  for (int i = 0; i < 4; ++i) m[i] = a[i] + (b[i] - a[i]) * u;
  // The row writes above bypass the flags, so they are recomputed here.
  m.ValidateFlags();
  return m;
}

namespace {

bool animateMode = false;

} // namespace

void AnimateOn() { animateMode = true; }

void AnimateOff() { animateMode = false; }

bool Animating() { return animateMode; }
