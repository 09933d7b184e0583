// One output of a texture bake: the texture's size, the file it is saved to and the bitmap that
// the render fills. The defaults are those of an element with no size, no file and no bitmap that
// applies nothing and offers no parameters.
#pragma once

#include "host/renderelement.h"

#include <string>

class Bitmap;

class BakeElement : public IRenderElement {
public:
  SClass_ID SuperClassID() override { return BAKE_ELEMENT_CLASS_ID; }

  // The texture's size in pixels.
  virtual void SetOutputSz(int, int) {}
  virtual void GetOutputSz(int &x, int &y) { x = y = 0; }
  // The file the baked texture is saved to; empty for none.
  virtual void SetFileName(const char *) {}
  virtual const char *GetFileName() { return ""; }
  virtual void SetFileType(const char *) {}
  virtual const char *GetFileType() { return ""; }
  virtual void SetFileNameUnique(BOOL) {}
  virtual BOOL GetFileNameUnique() { return FALSE; }
  // The bitmap the render fills; null until the renderer hands one over. Not owned.
  virtual void SetRenderBitmap(Bitmap *) {}
  virtual Bitmap *GetRenderBitmap() { return nullptr; }
  // Which light terms the baked texture keeps.
  virtual void SetLightApplied(BOOL) {}
  virtual BOOL IsLightApplied() { return FALSE; }
  virtual void SetShadowApplied(BOOL) {}
  virtual BOOL IsShadowApplied() { return FALSE; }
  virtual void SetAtmosphereApplied(BOOL) {}
  virtual BOOL IsAtmosphereApplied() { return FALSE; }
  // The element's own parameters as the bake dialog lists them, by index: their names, types
  // (1 a switch) and integer values. FindParamByName answers -1 for an unknown name.
  virtual int GetNParams() { return 0; }
  virtual std::string GetParamName(int) { return std::string(); }
  virtual int FindParamByName(const char *) { return -1; }
  virtual int GetParamType(int) { return 0; }
  virtual int GetParamValue(int) { return 0; }
  virtual void SetParamValue(int, int) {}

  BOOL AtmosphereApplied() override { return IsAtmosphereApplied(); }
  BOOL ShadowsApplied() override { return IsShadowApplied(); }
};
