// Antialiasing filter kernels as renderers ask them: the weight of an image sample by its offset
// from the pixel centre, with the size and parameters that the host's render settings show.
#pragma once

#include "host/reference.h"

class FilterKernel : public ReferenceTarget {
public:
  SClass_ID SuperClassID() override { return FILTER_KERNEL_CLASS_ID; }

  // The weight of a sample at offset (x, y) pixels; y is ignored by one-dimensional kernels.
  virtual double KernelFn(double x, double y = 0.0) = 0;
  // Whole pixels that the kernel reaches from the centre along x and along y.
  virtual long KernelSupport() = 0;
  virtual long KernelSupportY() = 0;
  // False for kernels applied as a function of the distance alone.
  virtual bool Is2DKernel() = 0;
  // True when the user may change the size.
  virtual bool IsVariableSz() = 0;
  virtual void SetKernelSz(double x, double y = 0.0) = 0;
  // The kernel's extent in pixels along x and y.
  virtual void GetKernelSz(double &x, double &y) = 0;
  // True when the weights already sum to 1.
  virtual bool IsNormalized() = 0;
  virtual bool HasNegativeLobes() = 0;
  // The description shown under the filter's name.
  virtual const char *GetDefaultComment() = 0;
  // Parameters beyond the size, by index 0 .. GetNFilterParams() - 1.
  virtual long GetNFilterParams() = 0;
  virtual const char *GetFilterParamName(long index) = 0;
  virtual double GetFilterParamMax(long index) = 0;
  virtual double GetFilterParam(long index) = 0;
  virtual void SetFilterParam(long index, double value) = 0;
};
