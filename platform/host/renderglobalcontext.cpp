/*
 * Gives the answers of a render context that overrides nothing: no filter, no instances, no view
 * parameters and an opaque black environment. The two element queries alone look at state, asking
 * renderElementMgr when one is set and otherwise answering 0 and null.
 */
#include "host/renderglobalcontext.h"

#include "host/renderelement.h"

FilterKernel *RenderGlobalContext::GetAAFilterKernel() { return nullptr; }

float RenderGlobalContext::GetAAFilterSize() { return 0.0f; }

int RenderGlobalContext::NumRenderInstances() { return 0; }

RenderInstance *RenderGlobalContext::GetRenderInstance(int) { return nullptr; }

ViewParams *RenderGlobalContext::GetViewParams() { return nullptr; }

AColor RenderGlobalContext::EvalGlobalEnvironMap(Point3) { return AColor(0.0f, 0.0f, 0.0f, 1.0f); }

int RenderGlobalContext::NRenderElements() {
  return renderElementMgr != nullptr ? renderElementMgr->NumRenderElements() : 0;
}

IRenderElement *RenderGlobalContext::GetRenderElement(int n) {
  return renderElementMgr != nullptr ? renderElementMgr->GetRenderElement(n) : nullptr;
}
