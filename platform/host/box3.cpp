/*
 * Grows, tests and transforms axis-aligned boxes. Emptiness is stored as inverted bounds, not as a
 * flag, so operations that move or copy corners test IsEmpty first.
 */
#include "host/box3.h"

#include <algorithm>
#include <cfloat>

void Box3::Init() {
  pmin = Point3(FLT_MAX, FLT_MAX, FLT_MAX);
  pmax = Point3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
}

bool Box3::IsEmpty() const { return pmin.x > pmax.x || pmin.y > pmax.y || pmin.z > pmax.z; }

Box3 &Box3::operator+=(const Point3 &p) {
  for (int i = 0; i < 3; ++i) {
    pmin[i] = std::min(pmin[i], p[i]);
    pmax[i] = std::max(pmax[i], p[i]);
  }
  return *this;
}

Box3 &Box3::operator+=(const Box3 &b) {
  // The corners of an empty box lie at the ends of the float range; adding them would stretch this
  // box over all of space.
  if (!b.IsEmpty()) {
    *this += b.pmin;
    *this += b.pmax;
  }
  return *this;
}

bool Box3::Contains(const Point3 &p) const {
  for (int i = 0; i < 3; ++i)
    if (p[i] < pmin[i] || p[i] > pmax[i])
      return false;
  return true;
}

Point3 Box3::operator[](int i) const {
  return {(i & 1) ? pmax.x : pmin.x, (i & 2) ? pmax.y : pmin.y, (i & 4) ? pmax.z : pmin.z};
}

void Box3::EnlargeBy(float s) {
  if (IsEmpty())
    return;
  pmin -= Point3(s, s, s);
  pmax += Point3(s, s, s);
}

Box3 Box3::operator*(const Matrix3 &m) const {
  Box3 r;
  if (IsEmpty())
    return r;
  // A rotation can make any corner the outermost one, so transforming pmin and pmax alone would
  // not do.
  for (int i = 0; i < 8; ++i)
    r += m.PointTransform((*this)[i]);
  return r;
}
