/*
 * Samples the host kernel along its first axis only, so an offset of (3, 4) is weighted by
 * KernelFn(5, 0).
 */
#include "renderer/filterkerneladapter.h"

#include "host/filterkernel.h"

#include <algorithm>
#include <cmath>

double FilterKernelAdapter::getSupport() {
  double x = 0.0, y = 0.0;
  kernel->GetKernelSz(x, y);
  return std::max(x, y);
}

float FilterKernelAdapter::getWeight(float x, float y) {
  const double dx = x, dy = y;
  return static_cast<float>(kernel->KernelFn(std::sqrt(dx * dx + dy * dy), 0.0));
}
