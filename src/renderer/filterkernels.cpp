/*
 * Evaluates the radial filters and answers the host's questions about them. The host calls
 * KernelFn, which goes through kernel() to the evaluator's getWeight; that cuts off at the radius
 * and hands the distance to the weightAt of the concrete kernel. The radius in the evaluator is
 * the only size kept, so SetKernelSz changes weights and support together.
 */
#include "renderer/filterkernels.h"

#include <cmath>

namespace {

// Single precision, as the kernels were tuned with.
constexpr float pi = 3.14159274f;

// The limit 1 stands in for 0 / 0 near the centre; arguments are expected to be distances, not
// negative.
float sinc(float a) { return a > 1e-6f ? std::sin(a) / a : 1.0f; }

}  // namespace

float RadialKernel::getWeight(float x, float y) {
  float rho2 = x * x + y * y;
  // Comparing squares saves the root for points outside.
  if (rho2 > radius * radius) return 0.0f;
  return weightAt(std::sqrt(rho2));
}

float LanczosKernel::weightAt(float rho) const { return sinc(pi * rho / radius); }

float SincKernel::weightAt(float rho) const {
  float a = pi * rho;
  return sinc(a) * sinc(a / radius);
}

// The two pieces must meet at t = 1: with b = c = 1/3 both give 1/3 there, and the second falls to
// 0 at t = 2, the radius.
float MitchellNetravaliKernel::weightAt(float rho) const {
  float t = 2.0f * rho / radius;
  if (t < 1.0f)
    return (12.0f - 9.0f * b - 6.0f * c) * t * t * t + (-18.0f + 12.0f * b + 6.0f * c) * t * t + (6.0f - 2.0f * b);
  return (-b - 6.0f * c) * t * t * t + (6.0f * b + 30.0f * c) * t * t + (-12.0f * b - 48.0f * c) * t +
         (8.0f * b + 24.0f * c);
}

double KeloFilter::KernelFn(double x, double y) {
  return kernel().getWeight(static_cast<float>(x), static_cast<float>(y));
}

// A radius of 1.5 gives 1.
long KeloFilter::KernelSupport() { return static_cast<long>(std::floor(kernel().radius)); }

long KeloFilter::KernelSupportY() { return KernelSupport(); }

void KeloFilter::SetKernelSz(double x, double) { kernel().radius = static_cast<float>(x); }

// With y at 0, the larger of the two sizes, which FilterKernelAdapter takes as support, is the
// radius.
void KeloFilter::GetKernelSz(double& x, double& y) {
  x = kernel().radius;
  y = 0.0;
}

const char* KeloFilter::GetFilterParamName(long) { return ""; }

double KeloFilter::GetFilterParamMax(long) { return 1.0; }

double KeloFilter::GetFilterParam(long) { return 0.0; }

Class_ID KeloLanczosFilter::ClassID() { return Class_ID(0x71605479, 0x6adf0691); }

const char* KeloLanczosFilter::GetDefaultComment() { return "Kelo implementation of the Lanczos filter."; }

Class_ID KeloSincFilter::ClassID() { return Class_ID(0x78eb498e, 0x406e1fa0); }

const char* KeloSincFilter::GetDefaultComment() { return "Kelo implementation of the Sinc filter."; }

Class_ID KeloMitNetFilter::ClassID() { return Class_ID(0x6c3a4bbc, 0x08733347); }

const char* KeloMitNetFilter::GetDefaultComment() {
  return "Kelo implementation of the Mitchell-Netravali filter.";
}

const char* KeloMitNetFilter::GetFilterParamName(long index) {
  return index == 0 ? "Blur:" : index == 1 ? "Ringing:" : "";
}

double KeloMitNetFilter::GetFilterParam(long index) {
  return index == 0 ? evaluator.b : index == 1 ? evaluator.c : 0.0;
}

void* createKeloLanczosFilter(BOOL) { return new KeloLanczosFilter; }

void* createKeloSincFilter(BOOL) { return new KeloSincFilter; }
