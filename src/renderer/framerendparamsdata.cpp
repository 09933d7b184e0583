/*
 * Copies the host's frame parameters member by member into plain floats and ints, so a filled
 * record holds no reference to the host's object.
 */
#include "renderer/framerendparamsdata.h"

namespace {

void copyColor(float out[3], const Color& c) {
  out[0] = c.r;
  out[1] = c.g;
  out[2] = c.b;
}

}  // namespace

void FrameRendParamsData::copyFrom(const FrameRendParams& params) {
  copyColor(ambient, params.ambient);
  copyColor(background, params.background);
  copyColor(globalLightLevel, params.globalLightLevel);
  frameDuration = params.frameDuration;
  relSubFrameDuration = params.relSubFrameDuration;
  regxmin = params.regxmin;
  regxmax = params.regxmax;
  regymin = params.regymin;
  regymax = params.regymax;
  // Each host point becomes an array with x at 0 and y at 1.
  blowupCenter[0] = params.blowupCenter.x;
  blowupCenter[1] = params.blowupCenter.y;
  blowupFactor[0] = params.blowupFactor.x;
  blowupFactor[1] = params.blowupFactor.y;
}
