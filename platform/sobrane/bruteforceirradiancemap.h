// The core's irradiance map, by brute force: it keeps its settings, and every lookup computes its
// sample through the callback, so an interpolated render equals a traced one within noise.
#pragma once

#include "sobrane/irradiancemap.h"

namespace KUtils {

class BruteForceIrradianceMap final : public IrradianceMap {
public:
  void setParameters(int threads, const IrradianceMapParams& params, int clear) override;
  // Nothing to build; succeeds.
  int build(int flags) override;
  Color lookup(KeloContext& context, IrradianceSampleCallback* callback, float glossiness, const Color& filter,
               int flags) override;

  int threads = 0;
  IrradianceMapParams params;
  int builds = 0;
  int lastBuildFlags = 0;
};

}  // namespace KUtils
