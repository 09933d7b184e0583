// One output of a texture bake: the file it is saved to and the bitmap that the render fills.
#pragma once

#include "host/renderelement.h"

#include <string>

class Bitmap;

class MaxBakeElement : public IRenderElement {
public:
  SClass_ID SuperClassID() override { return BAKE_ELEMENT_CLASS_ID; }

  // The file the baked image is saved to; empty until set.
  const char *GetFileName() const { return fileName_.c_str(); }
  void SetFileName(const char *name) { fileName_ = name ? name : ""; }
  // The bitmap the render fills; null until the renderer hands one over. Not owned.
  Bitmap *GetRenderBitmap() const { return renderBitmap_; }
  void SetRenderBitmap(Bitmap *bitmap) { renderBitmap_ = bitmap; }

private:
  std::string fileName_;
  Bitmap *renderBitmap_ = nullptr;
};
