// The renderer's copy of the host's frame parameters: the 19 values that follow the interface
// part of the host's record, in the host's order.
#pragma once

#include "host/rendparams.h"

struct FrameRendParamsData {
  float ambient[3] = {};
  float background[3] = {};
  float globalLightLevel[3] = {};
  float frameDuration = 0.0f;
  float relSubFrameDuration = 0.0f;
  int regxmin = 0, regxmax = 0, regymin = 0, regymax = 0;
  float blowupCenter[2] = {};
  float blowupFactor[2] = {};

  // The host's values, unchanged.
  void copyFrom(const FrameRendParams& params);
};
