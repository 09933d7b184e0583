// The values of a fast SSS material that its shaders read during a render: taken from the
// parameter block at the material's last update and read-only while the render runs.
#pragma once

#include "sobrane/color.h"

class Texmap;

struct FastSssParams {
  // The "algorithm" values.
  static constexpr int naive = 0;
  static constexpr int fast = 1;

  float traceDepth = 1.0f;
  // 1 + bias for a bias of 0 or more, 1 / (1 - bias) below.
  float biasFactor = 1.0f;
  int subdivs = 8;
  float shallowRadius = 5.0f, deepRadius = 10.0f, backRadius = 10.0f;
  KUtils::Color shallowColor{0.616f, 0.584f, 0.357f};
  KUtils::Color deepColor{0.824f, 0.0f, 0.0f};
  KUtils::Color backColor{0.824f, 0.0f, 0.0f};
  float colorMultiplier = 1.0f;
  // Null while switched off or at a multiplier of 0; the multipliers are fractions (percent / 100).
  Texmap *bumpMap = nullptr, *shallowMap = nullptr, *deepMap = nullptr, *backMap = nullptr;
  float bumpMultiplier = 0.3f, shallowMultiplier = 1.0f, deepMultiplier = 1.0f, backMultiplier = 1.0f;
  float diffuseRoughness = 0.25f;
  int bumpOn = 1, shallowOn = 1, deepOn = 1, backOn = 1;
  int algorithm = fast;
  float backscatterDepth = 0.0f;
};
