/*
 * Scales a light multiplier to the renderer's photometric units; with no tone operator in the
 * render context, a sun multiplier of 1500 comes out as π.
 */
#include "azurel/rendereroptions.h"

#include "host/renderglobalcontext.h"
#include "host/toneop.h"

#include <numbers>

namespace {

constexpr float pi = std::numbers::pi_v<float>;

} // namespace

float sunPhotometricMultiplier(float multiplier, RenderGlobalContext* rgc) {
  const float v = multiplier * pi;
  if (rgc && rgc->pToneOp) return rgc->pToneOp->ScalePhysical(v);
  return v / defaultPhysicalUnit;
}

float skyPhotometricMultiplier(float multiplier, TimeValue t) { return multiplier * pi / hostPhysicalUnit(t); }
