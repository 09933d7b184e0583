#include "azurel/rendereroptions.h"

#include "host/coreinterface.h"
#include "host/renderer.h"
#include "host/renderglobalcontext.h"
#include "host/toneop.h"
#include "renderer/krenderscripting.h"

#include <numbers>

namespace {

constexpr float pi = std::numbers::pi_v<float>;
constexpr float defaultPhysicalUnit = 1500.0f;

} // namespace

RendererOptions currentRendererOptions() {
  RendererOptions options;
  Renderer* renderer = GetCOREInterface()->GetCurrentRenderer();
  BaseInterface* published = renderer ? renderer->GetInterface(keloInterfaceId) : nullptr;
  if (!published) return options;
  // Called through the published operations' places in the table: the interface is quilmar's.
  auto* kelo = static_cast<KRenderScripting*>(published);
  options.legacyModels = (kelo->getUseLegacyModels() & 0xff) != 0;
  options.photometricUnits = (kelo->getUse3dsMaxPhotometricUnits() & 0xff) != 0;
  return options;
}

float sunPhotometricMultiplier(float multiplier, RenderGlobalContext* rgc) {
  const float v = multiplier * pi;
  if (rgc && rgc->pToneOp) return rgc->pToneOp->ScalePhysical(v);
  return v / defaultPhysicalUnit;
}

float skyPhotometricMultiplier(float multiplier, TimeValue t) {
  auto* tone = static_cast<ToneOperatorInterface*>(GetCOREInterface()->GetInterface(TONE_OPERATOR_INTERFACE));
  ToneOperator* op = tone ? tone->GetToneOperator() : nullptr;
  float unit = defaultPhysicalUnit;
  if (op) {
    Interval valid = FOREVER;
    unit = op->GetPhysicalUnit(t, valid);
  }
  return multiplier * pi / unit;
}
