/*
 * Answers the renderer's shading calls for a surface that emits and filters but does not reflect.
 * The light and colour queries return black and scale the caller's weight or light by the
 * transparency, so what lies behind still counts, while shade writes emission, transparency and
 * opacity straight into the context.
 */
#include "materials/lightmtlbsdf.h"

#include "sobrane/kelocontext.h"
#include "sobrane/shadefragment.h"
#include "sobrane/table.h"

#include <algorithm>

using KUtils::Color;

namespace {

constexpr Color black(0.0f, 0.0f, 0.0f);

}  // namespace

KUtils::BRDFSampler *LightMtlBSDF::getBRDF(int side) {
  if (side == 1)
    return facing ? this : nullptr;
  if (side == 0)
    return facing ? nullptr : this;
  return this;
}

Color LightMtlBSDF::getDiffuseColor(Color &weight) {
  weight *= transparency;
  return black;
}

Color LightMtlBSDF::getLightingColor(Color &weight) {
  weight *= transparency;
  return black;
}

Color LightMtlBSDF::eval(KUtils::KeloContext &, const KUtils::Vector &, Color &light, Color &unshadowedLight, float,
                         int) {
  light *= transparency;
  unshadowedLight *= transparency;
  return black;
}

Color LightMtlBSDF::getOpacity(const KUtils::KeloContext &, int) {
  return Color(std::max(0.0f, 1.0f - transparency.r), std::max(0.0f, 1.0f - transparency.g),
               std::max(0.0f, 1.0f - transparency.b));
}

void LightMtlBSDF::shade(KUtils::KeloContext &context, int) {
  // A back hit (facing 1) with twoSided 0 gives black; with twoSided 1 it gives the emission.
  // Transparency and alpha are the same in both cases.
  Color e = facing && !twoSided ? black : emission;
  context.resultColor = e;
  context.resultTransparency = transparency;
  context.resultAlpha = getOpacity(context, 0);
  context.resultAlphaTransparency = transparency;
  if (KUtils::ShadeFragment *fragment = context.getGBufferFragment(0)) {
    fragment->writeById(selfIlluminationChannel, &e);
    if (renderChannels)
      for (int i = 0; i < renderChannels->count; i++)
        fragment->writeByIndex(renderChannels->elements[i], &e);
  }
}
