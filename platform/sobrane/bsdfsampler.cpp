/*
 * Forwards shading and transparency to the BRDFs of sides 0 and 1, passing over a side that has
 * none.
 */
#include "sobrane/bsdfsampler.h"

namespace KUtils {

void BSDFSampler::traceBSDFForward(KeloContext& context, int withDiffuse) {
  for (int side = 0; side < 2; side++)
    if (BRDFSampler* brdf = getBRDF(side)) brdf->shade(context, withDiffuse);
}

Color BSDFSampler::getBSDFTransparency(const KeloContext& context) {
  // The first BRDF found answers alone; white is returned when neither side has one.
  for (int side = 0; side < 2; side++)
    if (BRDFSampler* brdf = getBRDF(side)) return brdf->getTransparency(context);
  return Color(1.0f, 1.0f, 1.0f);
}

}  // namespace KUtils
