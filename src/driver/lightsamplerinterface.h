// The sampling side of a light that samples itself (the system's area light): its render
// descriptor answers KRenderLightInterfaceId with it. The driver's render lights forward to it.
#pragma once

#include "host/baseinterface.h"
#include "sobrane/color.h"

namespace KUtils {
class BSDFSampler;
class KeloContext;
class KeloCore;
}  // namespace KUtils

inline const Interface_ID KRenderLightInterfaceId(0xffff, 0x12122005);

class LightSamplerInterface : public BaseInterface {
public:
  // Keeps the render ID that the driver gave the light, and the driver's core.
  virtual void setRenderID(KUtils::KeloCore* core, int renderID) = 0;
  // Builds the light's own geometry when it is enabled; 0 otherwise.
  virtual int compileGeometry(void* arg) = 0;
  // One direct-light sample at the context's hit through bsdf into out; record, the core's
  // light-sample record, may be null.
  virtual KUtils::Color sampleDirectLight(KUtils::Color& out, KUtils::KeloContext& context, KUtils::BSDFSampler* bsdf,
                                          void* record) = 0;
  // Sets the context's ray and photon power for one photon of power multiplier power; returns the
  // red component of the power.
  virtual float emitPhoton(KUtils::KeloContext& context, float power) = 0;
  // Non-zero when the light's direct light goes into the GI caches.
  virtual int getStoreWithIrradMap() = 0;
};
