// Host axis-aligned box.
#pragma once

#include "host/matrix3.h"
#include "host/point.h"

class Box3 {
public:
  Point3 pmin, pmax;

  // An empty box.
  Box3() { Init(); }
  Box3(const Point3 &pmin, const Point3 &pmax) : pmin(pmin), pmax(pmax) {}

  // Makes the box empty: adding a point then gives the box of that point alone.
  void Init();
  // True when any minimum lies above its maximum.
  bool IsEmpty() const;
  Box3 &operator+=(const Point3 &p);
  // Adding an empty box changes nothing.
  Box3 &operator+=(const Box3 &b);
  // Edges count as inside; an empty box contains nothing.
  bool Contains(const Point3 &p) const;
  Point3 Center() const { return (pmin + pmax) * 0.5f; }
  Point3 Width() const { return pmax - pmin; }
  // Corner i: bit 0 picks x, bit 1 y, bit 2 z from pmax (set) or pmin (clear).
  Point3 operator[](int i) const;
  // Grows every side by s; an empty box stays empty.
  void EnlargeBy(float s);
  // The box around the eight transformed corners; an empty box stays empty.
  Box3 operator*(const Matrix3 &m) const;
};
