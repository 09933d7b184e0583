// Irradiance maps: sparse sets of traced samples that the core interpolates in place of tracing at
// every hit. Materials own the maps' settings through IrradianceMapOwner and compute missing
// samples through IrradianceSampleCallback.
#pragma once

#include "sobrane/color.h"
#include "sobrane/irradiancemapparams.h"
#include "sobrane/irradiancesample.h"

namespace KUtils {

class KeloContext;

// Computes a sample that a map lacks. The slot order is binding.
class IrradianceSampleCallback {
public:
  // One traced value at the context's hit into out; when record is not null it is stored there
  // too. The third argument is the map's own and may be ignored.
  virtual void computeSample(Color* out, KeloContext& context, void* mapData, IrradianceSample* record) = 0;
  virtual float reserved() = 0;

protected:
  ~IrradianceSampleCallback() = default;
};

// The slot order is binding.
class IrradianceMap {
public:
  // Settings for a render on threads threads; clear empties the map first.
  virtual void setParameters(int threads, const IrradianceMapParams& params, int clear) = 0;
  // Builds the lookup structure over the samples so far; flags 0x7fff builds all of it.
  virtual int build(int flags) = 0;
  // The interpolated value at the context's hit for a lobe of that glossiness and filter;
  // samples that the neighbourhood lacks are computed through callback.
  virtual Color lookup(KeloContext& context, IrradianceSampleCallback* callback, float glossiness,
                       const Color& filter, int flags) = 0;

protected:
  ~IrradianceMap() = default;
};

}  // namespace KUtils
