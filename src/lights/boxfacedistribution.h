// How the box of an area shadow spreads its samples: over its six faces in proportion to their
// areas. The box is aligned with the world axes, its extents along x, y and z being the shadow's
// three sizes.
#pragma once

#include "sobrane/vector.h"

class BoxFaceDistribution {
public:
  static constexpr int faceCount = 6;

  // The face weights, probabilities and cumulative values of a box of these extents. A box of no
  // area (fewer than two extents above 0) has every probability 0.
  void build(float usize, float vsize, float wsize);
  // The face that sample coordinate x in [0, 1] picks, never one of probability 0, and in a the
  // place across it that x gives; -1 for a box of no area.
  int pickFace(float x, float& a) const;
  // The point of the box around centre for the sample coordinates x (face and first edge) and b
  // (second edge); the centre itself for a box of no area.
  KUtils::Vector point(float x, float b, const KUtils::Vector& centre) const;

  float cumulative[faceCount] = {};
  float probability[faceCount] = {};
  float sizes[3] = {};
  float total = 0.0f;
};
