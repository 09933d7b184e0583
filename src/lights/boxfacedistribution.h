// How the box of an area shadow spreads its samples: over its six faces in proportion to their
// areas. The box is aligned with the world axes, its extents along x, y and z being the shadow's
// three sizes.
#pragma once

#include "sobrane/vector.h"

#include <algorithm>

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
  // (second edge); the centre itself for a box of no area. Inline: one call per area shadow ray.
  KUtils::Vector point(float x, float b, const KUtils::Vector& centre) const {
    float a = 0.0f;
    const Pickable* face = pick(x, a);
    if (!face) return centre;
    const KUtils::Vector unit = face->origin + face->first * a + face->second * b;
    return centre + KUtils::Vector(unit.x * sizes[0], unit.y * sizes[1], unit.z * sizes[2]);
  }

  float cumulative[faceCount] = {};
  float probability[faceCount] = {};
  float sizes[3] = {};
  float total = 0.0f;

private:
  // A face of probability above 0: its index, cumulative value and probability, the corner its
  // edges start from on the unit box (-0.5 to 0.5) and its two edges.
  struct Pickable {
    int face;
    float cumulative, probability;
    KUtils::Vector origin, first, second;
  };
  // The faces of probability above 0 in order: a pick counts the cumulative values below x
  // instead of searching, so it takes no branch that depends on x.
  Pickable pickable[faceCount] = {};
  int pickableCount = 0;

  // The first face whose cumulative value reaches x, the last one when none does (the values
  // rise from face to face, so that is the count of those below x), and in a the place across
  // it; null for a box of no area.
  const Pickable* pick(float x, float& a) const {
    if (pickableCount == 0) return nullptr;
    int below = 0;
    for (int i = 0; i < pickableCount - 1; i++) below += x > pickable[i].cumulative ? 1 : 0;
    const Pickable* face = &pickable[below];
    a = std::clamp((face->cumulative - x) / face->probability, 0.0f, 1.0f);
    return face;
  }
};
