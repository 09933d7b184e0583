#include "sobrane/box.h"

namespace KUtils {

float Box::distanceSquared(const Vector& p) const {
  // Each axis falls below the minimum, from the minimum up to (not including) the maximum, or at
  // and above the maximum; only the outer two contribute, against the nearest face.
  float sum = 0.0f;
  for (int axis = 0; axis < 3; axis++) {
    float d;
    if (p[axis] < pmin[axis])
      d = p[axis] - pmin[axis];
    else if (p[axis] >= pmax[axis])
      d = p[axis] - pmax[axis];
    else
      continue;
    sum += d * d;
  }
  return sum;
}

}  // namespace KUtils
