// Base of renderer plug-ins.
#pragma once

#include "host/reference.h"

class Renderer : public ReferenceTarget {
public:
  SClass_ID SuperClassID() override { return RENDERER_CLASS_ID; }
};
