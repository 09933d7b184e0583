/*
 * Answers the host's shading call through the material's own BSDF and copies the outcome from the
 * renderer's context to the host's output fields. The surrounding steps keep an order: the hit
 * gets a volume before the BSDF is requested, and the BSDF is released once shadow or light
 * evaluation has finished.
 */
#include "geometry/krendermtl.h"

#include "driver/raycontext.h"
#include "host/mtl.h"
#include "sobrane/bsdfsampler.h"

#include <algorithm>

namespace KUtils {

void KRenderMtl::frameBegin(int, KeloCore*) {}

void KRenderMtl::frameEnd(KeloCore*) {}

void KRenderMtl::shade(ShadeContext& sc) {
  // The class ID must match before the downcast, since only then is sc a RayContext.
  if (sc.ClassID() != RayContextClassId) {
    sc.out.c.Black();
    sc.out.t.Black();
    return;
  }
  RayContext& context = static_cast<RayContext&>(sc);
  context.setFlags(RayContext::nativeShading, true);
  // Remembers that the hit came without a volume, so the end of the call clears only one set here.
  const bool ownVolume = context.hit.volume == nullptr;
  if (ownVolume) context.hit.volume = getVolume(context);

  BSDFSampler* bsdf = getBSDF(context, false);
  if (!bsdf) {
    context.resultColor = Color(0.0f, 0.0f, 0.0f);
    context.resultAlpha = Color(0.0f, 0.0f, 0.0f);
    context.resultTransparency = Color(1.0f, 1.0f, 1.0f);
    context.resultAlphaTransparency = Color(1.0f, 1.0f, 1.0f);
    return;
  }
  if ((context.rayFlags & rayFlagShadow) || context.mode == SCMODE_SHADOW) {
    const Color transparency = bsdf->getBSDFTransparency(context);
    context.resultColor = Color(0.0f, 0.0f, 0.0f);
    context.resultTransparency = transparency;
    context.resultAlphaTransparency = transparency;
    context.resultAlpha = Color(std::max(0.0f, 1.0f - transparency.r), std::max(0.0f, 1.0f - transparency.g),
                                std::max(0.0f, 1.0f - transparency.b));
  } else {
    const Color light = context.evalLight(*bsdf);
    bsdf->traceBSDFForward(context, 1);
    context.resultColor += light;
  }
  releaseBSDF(context, bsdf);

  const Color& colour = context.resultColor;
  const Color& transparency = context.resultTransparency;
  sc.out.c = ::Color(colour.r, colour.g, colour.b);
  sc.out.t = ::Color(transparency.r, transparency.g, transparency.b);
  // An average below 1e-6 counts as opaque: (0, 0, 0) drops the volume, while (0.3, 0, 0) averages
  // 0.1 and keeps it.
  if (ownVolume && (transparency.r + transparency.g + transparency.b) / 3.0f < 1e-6f) context.hit.volume = nullptr;
}

KRenderMtl* getKRenderMtl(Mtl* mtl) {
  return mtl ? static_cast<KRenderMtl*>(mtl->GetInterface(KRenderMtlInterfaceId)) : nullptr;
}

}  // namespace KUtils
