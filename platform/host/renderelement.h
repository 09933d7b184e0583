// Render elements as renderers reach them: extra image channels a render writes, kept by the
// render parameters' element manager.
#pragma once

#include "host/baseinterface.h"
#include "host/reference.h"

#include <vector>

class IllumParams;
class IRendParams;
class PBBitmap;
class ShadeContext;

// The rollouts of one render effect or render element in the render dialog.
class SFXParamDlg {
public:
  virtual ~SFXParamDlg() = default;
  virtual Class_ID ClassID() = 0;
  // Binds the rollouts to another object of the class.
  virtual void SetThing(ReferenceTarget *thing) = 0;
  virtual ReferenceTarget *GetThing() = 0;
  virtual void SetTime(TimeValue t) = 0;
  // Removes the rollouts and frees the dialog.
  virtual void DeleteThis() = 0;
};

class IRenderElementParamDlg : public SFXParamDlg {};

// The defaults are those of an element that is switched off and names nothing.
class IRenderElement : public ReferenceTarget {
public:
  SClass_ID SuperClassID() override { return RENDER_ELEMENT_CLASS_ID; }

  // Whether the element takes part in renders: the host allocates and saves bitmaps, and the
  // materials call PostIllum, only for enabled elements.
  virtual void SetEnabled(BOOL) {}
  virtual BOOL IsEnabled() { return FALSE; }
  virtual void SetFilterEnabled(BOOL) {}
  virtual BOOL IsFilterEnabled() { return FALSE; }
  virtual BOOL BlendOnMultipass() { return FALSE; }
  virtual BOOL AtmosphereApplied() { return FALSE; }
  virtual BOOL ShadowsApplied() { return FALSE; }
  virtual void SetElementName(const char *) {}
  // The name the element's image is shown and saved under; null or empty for none.
  virtual const char *ElementName() { return ""; }
  // The element's output bitmap parameter.
  virtual void SetPBBitmap(PBBitmap *&) {}
  virtual void GetPBBitmap(PBBitmap *&bitmap) { bitmap = nullptr; }
  // Called by materials after they computed their lighting at sc, while shading for a render.
  virtual void PostIllum(ShadeContext &, IllumParams &) {}
  // Called after the atmosphere was applied to a sample at depth z (prevZ: the sample before).
  virtual void PostAtmosphere(ShadeContext &, float, float) {}
  // The element's rollouts on the render dialog ip; null for none.
  virtual IRenderElementParamDlg *CreateParamDialog(IRendParams *) { return nullptr; }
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

// The host's own manager, which the render dialog fills and its render parameters carry. It keeps
// the elements in the order added and does not own them.
class RenderElementMgr : public IRenderElementMgr {
public:
  int NumRenderElements() override { return static_cast<int>(elements_.size()); }
  IRenderElement *GetRenderElement(int i) override;
  // Appends element; FALSE for null or an element listed already.
  BOOL AppendRenderElement(IRenderElement *element);
  void RemoveAllRenderElements() { elements_.clear(); }

private:
  std::vector<IRenderElement *> elements_;
};
