/*
 * Fills a ray's shading result for what is not a surface: the atmosphere along the ray's segment
 * and the background behind the scene. Both shading methods need a context that really is a
 * RayContext, write colour, transparency and alpha into its result fields, and copy values into
 * render channels when the context has a fragment. The channel positions come from
 * renderChannelIndices, so Kelo::findRenderChannels must have run for the frame first.
 */
#include "driver/kelo.h"

#include "driver/hostvalues.h"
#include "driver/raycontext.h"
#include "driver/sequencedata.h"
#include "geometry/surfaceproperties.h"
#include "host/atmospheric.h"
#include "host/interval.h"
#include "sobrane/shadefragment.h"

namespace {

const KUtils::Color black(0.0f, 0.0f, 0.0f);
const KUtils::Color white(1.0f, 1.0f, 1.0f);

// 1 - t, at least 0; 0 for a component that is not a number.
float opacity(float t) {
  const float a = 1.0f - t;
  return a > 0.0f ? a : 0.0f;
}

}  // namespace

void Kelo::shadeAtmosphere(KUtils::KeloContext& base) {
  RayContext& context = static_cast<RayContext&>(base);
  Atmospheric* atmosphere = sequenceData->atmosphere;
  // Without surface properties the atmosphere applies; with them, their renderFlag decides.
  const bool apply = !context.surfaceProperties || context.surfaceProperties->renderFlag;
  if (!atmosphere || !apply) {
    context.resultColor = black;
    context.resultTransparency = white;
    context.resultAlpha = black;
    context.resultAlphaTransparency = white;
    if (context.channels) context.channels->setNoAtmosphere(1);
    return;
  }
  Color colour(0.0f, 0.0f, 0.0f), transparency(1.0f, 1.0f, 1.0f);
  // Cleared first, so that finding the flag set after Shade means this call wrote the alpha, not
  // an earlier one on the same context.
  context.contextFlags &= ~RayContext::atmosphereAlpha;
  const BOOL isBackground = context.hit.primitive == nullptr;
  // The segment begins rayMin along the ray, not at its origin; both ends are then converted from
  // world space to the context's own space.
  const KUtils::Vector start = context.ray.p + context.ray.dir * static_cast<float>(context.rayMin);
  const Point3 p0 = context.PointFrom(toPoint3(start), REF_WORLD);
  const Point3 p1 = context.PointFrom(toPoint3(context.hit.point), REF_WORLD);
  atmosphere->Shade(context, p0, p1, colour, transparency, isBackground);

  const KUtils::Color c(colour.r, colour.g, colour.b);
  const KUtils::Color tr(transparency.r, transparency.g, transparency.b);
  context.resultColor = c;
  context.resultTransparency = tr;
  // An atmospheric that wrote its own alpha keeps it.
  if (!(context.contextFlags & RayContext::atmosphereAlpha)) {
    // A transparency of 0.25 gives alpha 0.75, and one of 1.5 gives 0 rather than -0.5.
    context.resultAlpha = KUtils::Color(opacity(tr.r), opacity(tr.g), opacity(tr.b));
    context.resultAlphaTransparency = tr;
  }
  if (context.channels) context.channels->writeByIndex(renderChannelIndices[channelSlot(100)], &c);
}

void Kelo::shadeBackground(KUtils::KeloContext& base) {
  RayContext& context = static_cast<RayContext&>(base);
  const KUtils::Color c = getKeloBgColor(context.ray, context);
  context.resultTransparency = white;
  context.resultAlphaTransparency = white;
  context.resultAlpha = black;
  context.resultColor = c;
  KUtils::ShadeFragment* channels = context.channels;
  if (!channels) return;
  const int* index = renderChannelIndices;
  channels->writeByIndex(index[channelSlot(9195)], &c);
  channels->writeByIndex(index[channelSlot(9196)], &black);
  channels->writeByIndex(index[channelSlot(9198)], &black);
  // White stands when the context has no G-buffer fragment 0 to read from.
  KUtils::Color subPixel = white;
  if (KUtils::ShadeFragment* source = context.getGBufferFragment(0))
    source->getChannelValue(index[channelSlot(9196)], &subPixel);
  channels->writeByIndex(index[channelSlot(9202)], &subPixel);
  channels->writeByIndex(index[channelSlot(124)], &c);
  const int none = 0;
  channels->writeByIndex(index[channelSlot(9194)], &none);
  channels->writeByIndex(index[channelSlot(9193)], &none);
}

// With 160 ticks to a frame, 240 ticks give 1.5: the fraction is kept.
double Kelo::getTimeInFrames(double ticks) { return ticks / GetTicksPerFrame(); }
