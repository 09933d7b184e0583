// The native shading side of a material: a material that shades through the core's BSDFs answers
// KRenderMtlInterfaceId with this part. The driver sends it the sequence and frame notifications
// and asks it for the BSDF of a hit; shade lets the material answer the host's Mtl::Shade through
// the same path. Render threads call getBSDF, releaseBSDF, getVolume and shade at once, each on its
// own context.
#pragma once

#include <windows.h>

#include "foundation/quilmarexport.h"

class Mtl;
class ShadeContext;

namespace KUtils {

class BSDFSampler;
class KeloContext;
class KeloCore;
class KeloVolume;

constexpr ULONG KRenderMtlInterfaceId = 0x13072005;

// The slot order of the virtual operations is binding.
class QUILMAR_EXPORT KRenderMtl {
public:
  virtual void renderBegin(int time, KeloCore* core) = 0;
  virtual void renderEnd(KeloCore* core) = 0;
  // Empty by default.
  virtual void frameBegin(int time, KeloCore* core);
  virtual void frameEnd(KeloCore* core);
  // The material's BSDF at the context's hit; null when it has none there.
  virtual BSDFSampler* getBSDF(KeloContext& context, bool flag) = 0;
  // Takes back a BSDF that getBSDF gave.
  virtual void releaseBSDF(KeloContext& context, BSDFSampler* bsdf) = 0;
  // The material writes its result also into the render channel of that index.
  virtual void addRenderChannel(int channelIndex) = 0;
  // The volume the material opens at the hit; null for none.
  virtual KeloVolume* getVolume(KeloContext& context) = 0;

  // Mtl::Shade through the material's BSDF: on a shadow ray or in shadow mode the BSDF's
  // transparency (alpha 1 - transparency, clamped at 0, colour black), otherwise the direct
  // light plus what the BSDF traces. Without a BSDF the context's result is fully transparent
  // and out is left alone. On a shade context that is not the renderer's, out's colour and
  // transparency are black.
  void shade(ShadeContext& sc);

protected:
  ~KRenderMtl() = default;
};

// The native part of mtl; null for a null material and for materials that do not shade natively.
QUILMAR_EXPORT KRenderMtl* getKRenderMtl(Mtl* mtl);

}  // namespace KUtils
