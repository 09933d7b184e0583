/*
 * Maps the four filter settings onto the sizes and parameters of the renderer's current filter
 * kernel, so the kernel is the one place that holds them. Get and Set find the kernel through
 * kernelOf and switch on the same ids; a change to one mapping needs the mirrored change in the
 * other.
 */
#include "renderer/filteraccessor.h"

#include "host/filterkernel.h"
#include "renderer/krender.h"
#include "renderer/settingsschema.h"

namespace {

// The kernel of a KRender owner, null for other owners and a renderer without a kernel.
FilterKernel* kernelOf(ReferenceMaker* owner) {
  // The class is checked first, since the reference number and its cast hold only for a KRender.
  if (owner == nullptr || owner->ClassID() != KRenderClassId) return nullptr;
  return static_cast<FilterKernel*>(owner->GetReference(KRender::filterKernelRef));
}

}  // namespace

void FilterAccessor::Get(PB2Value& value, ReferenceMaker* owner, ParamID id, int, TimeValue t,
                         Interval& valid) {
  if (owner == nullptr || owner->ClassID() != KRenderClassId) return;
  valid &= Interval(t, t);
  FilterKernel* kernel = kernelOf(owner);
  if (kernel == nullptr) {
    value.f = 0.0f;
    return;
  }
  double x = 0.0, y = 0.0;
  kernel->GetKernelSz(x, y);
  const bool twoD = kernel->Is2DKernel();
  switch (id) {
    case settings::filter_size:
      // The setting is a full width, the kernel's size a half: 1.5 reads as 3.0, and Set turns 3.0
      // back into 1.5.
      value.f = static_cast<float>(2.0 * x);
      break;
    case settings::filter_paramA:
      // A 2D kernel spends filter_paramA on its y size, which moves its own parameters one setting
      // along.
      value.f = static_cast<float>(twoD ? 2.0 * y : kernel->GetFilterParam(0));
      break;
    case settings::filter_paramB:
      value.f = static_cast<float>(kernel->GetFilterParam(twoD ? 0 : 1));
      break;
    case settings::filter_paramC:
      if (twoD) value.f = static_cast<float>(kernel->GetFilterParam(1));
      break;
  }
}

void FilterAccessor::Set(PB2Value& value, ReferenceMaker* owner, ParamID id, int, TimeValue) {
  FilterKernel* kernel = kernelOf(owner);
  if (kernel == nullptr) return;
  double x = 0.0, y = 0.0;
  // SetKernelSz takes both sizes at once, so the one not edited is read here and passed back.
  kernel->GetKernelSz(x, y);
  const bool twoD = kernel->Is2DKernel();
  switch (id) {
    case settings::filter_size:
      kernel->SetKernelSz(value.f / 2.0, y);
      break;
    case settings::filter_paramA:
      if (twoD)
        kernel->SetKernelSz(x, value.f / 2.0);
      else
        kernel->SetFilterParam(0, value.f);
      break;
    case settings::filter_paramB:
      kernel->SetFilterParam(twoD ? 0 : 1, value.f);
      break;
    case settings::filter_paramC:
      if (twoD) kernel->SetFilterParam(1, value.f);
      break;
  }
}
