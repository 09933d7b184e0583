/*
 * Reads the current renderer's model options and the scene's photometric scale through host
 * interfaces, and falls back to defaults when a step of the lookup finds nothing. Nothing is
 * cached, so each call sees the current renderer and tone operator.
 */
#include "renderer/rendereroptions.h"

#include "host/coreinterface.h"
#include "host/renderer.h"
#include "host/toneop.h"
#include "renderer/krenderscripting.h"

RendererOptions currentRendererOptions() {
  RendererOptions options;
  Renderer* renderer = GetCOREInterface()->GetCurrentRenderer();
  BaseInterface* published = renderer ? renderer->GetInterface(keloInterfaceId) : nullptr;
  if (!published) return options;
  // Called through the published operations' places in the table, so that plug-ins need none of
  // the renderer's code.
  auto* kelo = static_cast<KRenderScripting*>(published);
  options.legacyModels = kelo->getUseLegacyModels() != 0;
  options.photometricUnits = kelo->getUse3dsMaxPhotometricUnits() != 0;
  return options;
}

float hostPhysicalUnit(TimeValue t) {
  auto* toneInterface = static_cast<ToneOperatorInterface*>(GetCOREInterface()->GetInterface(TONE_OPERATOR_INTERFACE));
  ToneOperator* op = toneInterface != nullptr ? toneInterface->GetToneOperator() : nullptr;
  if (op == nullptr) return defaultPhysicalUnit;
  Interval valid;
  // The interval only serves the call; whatever validity the operator leaves in it is dropped, so
  // callers cannot tell how long the value holds.
  valid.SetInfinite();
  return op->GetPhysicalUnit(t, valid);
}
