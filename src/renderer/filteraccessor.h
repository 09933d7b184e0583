// The image sampler's filter size and parameters are not kept in the settings block: they read
// and write the renderer's filter kernel (its reference 1) through this accessor.
#pragma once

#include "host/paramdef.h"

class FilterAccessor : public PBAccessor {
public:
  // For filter_size twice the kernel's x size; filter_paramA twice its y size (2D kernels) or
  // its parameter 0 (1D); filter_paramB parameter 0 (2D) or 1 (1D); filter_paramC parameter 1
  // (2D), while a 1D kernel leaves the value alone. 0 without a kernel; the validity becomes the
  // instant t. Owners of any other class than KRender are left alone.
  void Get(PB2Value& value, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t,
           Interval& valid) override;
  // The reverse of Get: sizes are halved into the kernel, the other size kept; a 1D kernel
  // ignores filter_paramC. Nothing without a kernel or for other owners.
  void Set(PB2Value& value, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override;
};
