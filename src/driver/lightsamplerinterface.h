// The sampling side of a light that samples itself (the system's area light, the sun of the
// companion plug-in): its render descriptor answers KRenderLightInterfaceId with it. The driver's
// render lights forward to it.
#pragma once

#include <cstdint>

#include "host/baseinterface.h"
#include "sobrane/color.h"

namespace KUtils {
class BSDFSampler;
class KeloContext;
class KeloCore;
}  // namespace KUtils

inline const Interface_ID KRenderLightInterfaceId(0xffff, 0x12122005);

// The slot order below is binding; the constant answers are the same for every light.
class LightSamplerInterface : public BaseInterface {
public:
  // KRenderLightInterfaceId as one 64-bit word, high part first.
  static constexpr uint64_t samplerId = (uint64_t{0xffff} << 32) | 0x12122005;

  // This interface for samplerId, else null.
  virtual LightSamplerInterface* getInterface(uint64_t id) { return id == samplerId ? this : nullptr; }
  // (0, 1) as one word.
  virtual uint64_t getInterfaceId() { return 1; }
  virtual void* getOwner() { return nullptr; }
  virtual int query(int) { return 0; }
  virtual void release() {}
  virtual LightSamplerInterface* self() { return this; }
  virtual void reserved1() {}
  virtual void reserved2() {}
  virtual int query2(int) { return 0; }
  // Keeps the render ID that the driver gave the light.
  virtual void setRenderId(KUtils::KeloCore* core, int renderId) = 0;
  // Puts the light's own surface into the ray server of core's sequence, after the render
  // instances' geometry of each frame; nothing when the light is off. Non-zero when it added any.
  virtual int compileGeometry(KUtils::KeloCore* core) = 0;
  // The direct light at the context's hit through bsdf, also into out; record, the irradiance
  // sample the driver computes, may be null.
  virtual KUtils::Color sampleDirectLight(KUtils::Color& out, KUtils::KeloContext& context, KUtils::BSDFSampler* bsdf,
                                          void* record) = 0;
  // Sets the context's ray and photon power for one photon of power scale power; returns the red
  // component of the power.
  virtual float emitPhoton(KUtils::KeloContext& context, float power) = 0;
  // Non-zero when the light's direct light goes into the irradiance samples instead.
  virtual int isStoredInIrradianceMap() = 0;
};
