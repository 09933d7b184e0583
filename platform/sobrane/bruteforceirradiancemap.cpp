/*
 * Stores the settings and counts builds without precomputing anything; each lookup runs the
 * callback on the spot and returns its colour, or black when there is no callback.
 */
#include "sobrane/bruteforceirradiancemap.h"

namespace KUtils {

void BruteForceIrradianceMap::setParameters(int threadCount, const IrradianceMapParams& newParams, int) {
  threads = threadCount;
  params = newParams;
}

int BruteForceIrradianceMap::build(int flags) {
  builds++;
  lastBuildFlags = flags;
  return 1;
}

Color BruteForceIrradianceMap::lookup(KeloContext& context, IrradianceSampleCallback* callback, float, const Color&,
                                      int) {
  Color out(0.0f, 0.0f, 0.0f);
  if (callback) callback->computeSample(&out, context, nullptr, nullptr);
  return out;
}

}  // namespace KUtils
