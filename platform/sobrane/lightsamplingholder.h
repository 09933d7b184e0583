// The renderer's lights as the core reaches them: the sequence's light-sampling holder sums the
// direct light at a hit and answers the GI caches' light interfaces by identifier.
#pragma once

#include "foundation/interfaceholder.h"
#include "sobrane/color.h"

namespace KUtils {

class BSDFSampler;
class KeloContext;
class KeloRenderer;

// The slot order is binding: NamedInterfaceHolder's, then these two.
class LightSamplingHolder : public NamedInterfaceHolder {
public:
  // Called by the core once the frame's lights are updated, before the first ray.
  virtual void setRenderer(KeloRenderer* renderer) = 0;
  // The direct light of every light at the context's hit, through bsdf.
  virtual Color illuminate(KeloContext& context, BSDFSampler* bsdf) = 0;
};

}  // namespace KUtils
