// The image filter that the core applies when the render uses one of the host's filter kernels:
// the kernel taken as a function of the distance from the pixel centre.
#pragma once

#include "sobrane/imagefilter.h"

class FilterKernel;

class FilterKernelAdapter final : public KUtils::ImageFilter {
public:
  // kernel stays the host's: the adapter does not own it.
  explicit FilterKernelAdapter(FilterKernel* kernel) : kernel(kernel) {}
  // The larger of the kernel's two sizes.
  double getSupport() override;
  // The kernel at distance sqrt(x * x + y * y), its second argument 0.
  float getWeight(float x, float y) override;

private:
  FilterKernel* kernel;
};
