#include "driver/renderlighthelper.h"

OwnedInterface* RenderLightHelper::findInterface(uint64_t id) {
  switch (id) {
    case diffusePhotonsId:
      return &diffusePhotons;
    case directLightId:
      return &directLight;
    case causticPhotonsId:
      return &causticPhotons;
    default:
      return LightSamplingHolder::findInterface(id);
  }
}

void RenderLightHelper::setRenderer(KUtils::KeloRenderer*) {}

KUtils::Color RenderLightHelper::illuminate(KUtils::KeloContext&, KUtils::BSDFSampler*) {
  return KUtils::Color(0.0f, 0.0f, 0.0f);
}
