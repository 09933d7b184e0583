// Render elements as renderers reach them: extra image channels a render writes, kept by the
// render parameters' element manager.
#pragma once

#include "host/baseinterface.h"
#include "host/reference.h"

class IRenderElement : public ReferenceTarget {
public:
  SClass_ID SuperClassID() override { return RENDER_ELEMENT_CLASS_ID; }
};

class IRenderElementMgr {
public:
  virtual ~IRenderElementMgr() = default;
  virtual int NumRenderElements() = 0;
  // Element i, or null out of range.
  virtual IRenderElement *GetRenderElement(int i) = 0;
  // Another interface of the manager; none by default.
  virtual BaseInterface *GetInterface(Interface_ID) { return nullptr; }
};
