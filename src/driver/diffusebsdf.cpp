/*
 * Shades a hit as an evenly scattering surface, either from light samples handed to eval or from
 * the context's indirect light in shade. The colour arguments are consumed: a caller gets their
 * contribution once and finds them black afterwards.
 */
#include "driver/diffusebsdf.h"

#include "sobrane/globallightmanager.h"
#include "sobrane/kelocontext.h"
#include "sobrane/kelosequencedata.h"

#include <algorithm>

using KUtils::Color;

namespace {

const Color black(0.0f, 0.0f, 0.0f);

Color take(Color& source) {
  const Color value = source;
  source = black;
  return value;
}

}  // namespace

// Keeps a reference to the context, which must therefore outlive this object; the normal is read
// from its hit at the time of each call.
DiffuseBSDF::DiffuseBSDF(KUtils::KeloContext& context, const Color& reflectance)
    : context(context), reflectance(reflectance) {}

Color DiffuseBSDF::getDiffuseColor(Color& weight) { return take(weight) * reflectance; }

KUtils::Vector DiffuseBSDF::getNormal() { return context.hit.normal; }

Color DiffuseBSDF::getLightingColor(Color& weight) { return take(weight) * reflectance; }

Color DiffuseBSDF::eval(KUtils::KeloContext& sampled, const KUtils::Vector& toward, Color& light,
                        Color& unshadowedLight, float lightDensity, int parts) {
  Color result = black;
  if (parts & 1) {
    float cosine = std::max(0.0f, toward * context.hit.normal);
    KUtils::GlobalLightManager* manager = sampled.getSequenceData()->globalLightManager;
    if (manager && manager->scalesLightSamples(sampled)) {
      // With density 2 and cosine 1 the factor is 4 / (4 + 4), so the cosine becomes 0.5; a high
      // density leaves it nearly unchanged.
      const float v2 = lightDensity * lightDensity;
      cosine *= v2 / (4.0f * cosine * cosine + v2);
    }
    result = light * reflectance * cosine;
  }
  // Cleared also when parts leaves out the diffuse bit and the result is black.
  light = black;
  unshadowedLight = black;
  return result;
}

void DiffuseBSDF::shade(KUtils::KeloContext& shaded, int withDiffuse) {
  shaded.resultColor = withDiffuse ? reflectance * shaded.evalDiffuse() : black;
  shaded.resultTransparency = black;
  shaded.resultAlphaTransparency = black;
  shaded.resultAlpha = Color(1.0f, 1.0f, 1.0f);
}
