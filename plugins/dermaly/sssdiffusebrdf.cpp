/*
 * Lights a plain diffuse surface for the subsurface evaluators. setUp has to come first, since it
 * stores the colour, roughness, normal and light weighting that eval and shade then read. Direct
 * light comes back from eval, while shade writes the indirect part into the context's result, so a
 * caller adds the two itself.
 */
#include "sssdiffusebrdf.h"

#include "sobrane/kelocontext.h"
#include "sobrane/kelosequencedata.h"
#include "sobrane/shadefragment.h"

#include <cmath>

using KUtils::Color;

void SssDiffuseBrdf::setUp(const Color &c, float r, const KUtils::KeloContext &context) {
  colour = c;
  roughness = r;
  const KUtils::KeloSequenceData *sequence = context.getSequenceData();
  lightManagerWord = sequence != nullptr ? sequence->weighDiffuseLight(context) : 0;
  reserved = 0;
  // This is the hit's own normal; a caller that wants a bumped one must assign it after setUp.
  normal = context.hit.normal;
}

Color SssDiffuseBrdf::getDiffuseColor(Color &weight) {
  const Color out = weight * colour;
  weight = Color(0.0f, 0.0f, 0.0f);
  return out;
}

Color SssDiffuseBrdf::eval(KUtils::KeloContext &, const KUtils::Vector &toward, Color &light, Color &unshadowedLight,
                           float lightDensity, int parts) {
  Color out(0.0f, 0.0f, 0.0f);
  const float c = std::max(0.0f, toward * normal);
  if (parts & 1) {
    // The factor (2 - r) / 2 holds the hemisphere integral of k at pi for r from 0 to 1: r = 0
    // gives k = c, r = 1 a flat 0.5.
    float k = std::pow(c, 1.0f - roughness) * (2.0f - roughness) * 0.5f;
    if (lightManagerWord) {
      const float x2 = lightDensity * lightDensity;
      // With lightDensity 2 and c 1 the light sample keeps 4 / (4 + 4) = 0.5 of its value.
      k *= x2 / (4.0f * c * c + x2);
    }
    out = light * colour * k;
  }
  light = Color(0.0f, 0.0f, 0.0f);
  unshadowedLight = Color(0.0f, 0.0f, 0.0f);
  return out;
}

void SssDiffuseBrdf::shade(KUtils::KeloContext &context, int withDiffuse) {
  setOpaque(context, withDiffuse ? colour * context.evalDiffuse() : Color(0.0f, 0.0f, 0.0f));
}

void SssDiffuseBrdf::setOpaque(KUtils::KeloContext &context, const Color &c) {
  context.resultColor = c;
  context.resultTransparency = Color(0.0f, 0.0f, 0.0f);
  context.resultAlpha = Color(1.0f, 1.0f, 1.0f);
  context.resultAlphaTransparency = Color(0.0f, 0.0f, 0.0f);
}

void SssDiffuseBrdf::setTransparent(KUtils::KeloContext &context) {
  context.resultColor = Color(0.0f, 0.0f, 0.0f);
  context.resultTransparency = Color(1.0f, 1.0f, 1.0f);
  context.resultAlpha = Color(0.0f, 0.0f, 0.0f);
  context.resultAlphaTransparency = Color(1.0f, 1.0f, 1.0f);
  if (context.channels != nullptr)
    context.channels->setNoAtmosphere(1);
}
