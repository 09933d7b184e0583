// The renderer's anti-aliasing filter kernels as host filter-kernel classes: Lanczos and Sinc,
// which the class table offers, and Mitchell-Netravali, which it does not. Each host object holds
// a kernel evaluator of the core's filter interface that does the arithmetic.
#pragma once

#include "host/filterkernel.h"
#include "sobrane/imagefilter.h"

// A kernel of the distance from the filter centre, zero beyond its radius.
class RadialKernel : public KUtils::ImageFilter {
public:
  explicit RadialKernel(float radius) : radius(radius) {}
  // The radius.
  double getSupport() override { return radius; }
  // The weight at the distance of (x, y); 0 beyond the radius, the radius itself included.
  float getWeight(float x, float y) final;

  float radius;

protected:
  // The weight at distance rho, 0 <= rho <= radius.
  virtual float weightAt(float rho) const = 0;
};

// sinc(pi * rho / r): the window alone.
class LanczosKernel final : public RadialKernel {
public:
  LanczosKernel() : RadialKernel(1.0f) {}

protected:
  // 1 at the centre, 0 at the radius.
  float weightAt(float rho) const override;
};

// sinc(pi * rho) * sinc(pi * rho / r).
class SincKernel final : public RadialKernel {
public:
  SincKernel() : RadialKernel(1.5f) {}

protected:
  float weightAt(float rho) const override;
};

// The Mitchell-Netravali cubic over t = 2 rho / r, times 6 (not normalised): 6 - 2B at the
// centre.
class MitchellNetravaliKernel final : public RadialKernel {
public:
  MitchellNetravaliKernel() : RadialKernel(2.0f) {}

  float b = 1.0f / 3.0f;  // blur
  float c = 1.0f / 3.0f;  // ringing

protected:
  float weightAt(float rho) const override;
};

// What the three filters answer alike: one-dimensional, not normalised, with negative lobes,
// reaching floor(r) whole pixels; their size is the radius r, and parameters cannot be set.
class KeloFilter : public FilterKernel {
public:
  double KernelFn(double x, double y = 0.0) override;
  // floor(r), along x and y alike.
  long KernelSupport() override;
  long KernelSupportY() override;
  bool Is2DKernel() override { return false; }
  // r = x; y is ignored.
  void SetKernelSz(double x, double y = 0.0) override;
  // x = r, y = 0.
  void GetKernelSz(double& x, double& y) override;
  bool IsNormalized() override { return false; }
  bool HasNegativeLobes() override { return true; }
  long GetNFilterParams() override { return 0; }
  // Empty for every index.
  const char* GetFilterParamName(long index) override;
  // 1.0 for every index.
  double GetFilterParamMax(long index) override;
  // 0 for every index.
  double GetFilterParam(long index) override;
  // Ignored: the filters keep their parameters.
  void SetFilterParam(long, double) override {}

protected:
  virtual RadialKernel& kernel() = 0;
};

// A KeloFilter that evaluates through a Kernel of its own.
template <class Kernel>
class KernelFilter : public KeloFilter {
public:
  // A filter of the same class with the same size and parameters.
  ReferenceTarget* Clone(RemapDir& remap) override {
    KernelFilter* copy = newSame();
    copy->evaluator = evaluator;
    BaseClone(this, copy, remap);
    return copy;
  }

protected:
  RadialKernel& kernel() override { return evaluator; }
  // A new filter of the final class, at its defaults.
  virtual KernelFilter* newSame() = 0;

  Kernel evaluator;
};

class KeloLanczosFilter final : public KernelFilter<LanczosKernel> {
public:
  void GetClassName(std::string& name) override { name = "KeloLanczosFilter"; }
  Class_ID ClassID() override;
  bool IsVariableSz() override { return true; }
  const char* GetDefaultComment() override;

protected:
  KernelFilter<LanczosKernel>* newSame() override { return new KeloLanczosFilter; }
};

class KeloSincFilter final : public KernelFilter<SincKernel> {
public:
  void GetClassName(std::string& name) override { name = "KeloSincFilter"; }
  Class_ID ClassID() override;
  bool IsVariableSz() override { return true; }
  const char* GetDefaultComment() override;

protected:
  KernelFilter<SincKernel>* newSame() override { return new KeloSincFilter; }
};

// Fixed at size 2; its two parameters, "Blur:" (B) and "Ringing:" (C), are shown but not set.
class KeloMitNetFilter final : public KernelFilter<MitchellNetravaliKernel> {
public:
  void GetClassName(std::string& name) override { name = "KeloMitNetFilter"; }
  Class_ID ClassID() override;
  bool IsVariableSz() override { return false; }
  const char* GetDefaultComment() override;
  long GetNFilterParams() override { return 2; }
  // "Blur:" for 0, "Ringing:" for 1, empty otherwise.
  const char* GetFilterParamName(long index) override;
  // B for 0, C for 1, 0 otherwise.
  double GetFilterParam(long index) override;

protected:
  KernelFilter<MitchellNetravaliKernel>* newSame() override { return new KeloMitNetFilter; }
};

// The class table's create functions: a new filter with its default size, owned by the caller.
void* createKeloLanczosFilter(BOOL loading);
void* createKeloSincFilter(BOOL loading);
