// The part of the system's main material that matte surfaces ask for the reflection and refraction
// they show. Render geometry reaches it by the material's class identifier.
#pragma once

#include "host/classid.h"
#include "sobrane/color.h"

class RayContext;

inline const Class_ID KeloMtlClassId(0x37bf3f2f, 0x7034695c);

class WeightedShadeMtl {
public:
  // The hit's reflection and refraction at opacity 1, times weights[0] and weights[1], into
  // outputs[0] and outputs[1]; outputs[2] is black. The context's result is left opaque.
  virtual void shadeWeighted(RayContext& context, const float weights[2], KUtils::Color outputs[3]) = 0;

protected:
  ~WeightedShadeMtl() = default;
};
