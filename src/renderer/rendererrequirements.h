// The renderer's answer to the host's renderer-requirements interface: the host asks it what the
// renderer needs of the render dialog (its own frame buffer, 32-bit float output, ...).
#pragma once

#include "host/baseinterface.h"

class KRender;

inline const Interface_ID rendererRequirementsId(0x27c85c29, 0x0fab6ee0);

class RendererRequirements final : public BaseInterface {
public:
  explicit RendererRequirements(KRender& renderer) : renderer(renderer) {}
  Interface_ID GetID() override { return rendererRequirementsId; }
  // The renderer's answer, so every part of the renderer answers alike.
  BaseInterface* GetInterface(Interface_ID id) override;
  // KRender::hasRequirement.
  virtual bool HasRequirement(int requirement);

private:
  KRender& renderer;
};
