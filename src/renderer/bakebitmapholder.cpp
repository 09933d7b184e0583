/*
 * Lends the bake elements of one node their render bitmaps from construction to destruction, and
 * meanwhile hands the same elements out through the render element manager interface.
 */
#include "renderer/bakebitmapholder.h"

#include "host/bakeelement.h"
#include "host/bitmap.h"
#include "host/nodebakeproperties.h"

BakeBitmapHolder::BakeBitmapHolder(NodeBakeProperties& bake, int width, int height) : properties(bake) {
  BitmapInfo info;
  info.SetWidth(static_cast<WORD>(width));
  info.SetHeight(static_cast<WORD>(height));
  info.SetType(BMM_TRUE_64);
  info.SetFlags(MAP_HAS_ALPHA);
  for (int i = properties.GetNBakeElements() - 1; i >= 0; i--)
    properties.GetBakeElement(i)->SetRenderBitmap(TheManager->Create(&info));
}

BakeBitmapHolder::~BakeBitmapHolder() {
  for (int i = properties.GetNBakeElements() - 1; i >= 0; i--) {
    BakeElement* element = properties.GetBakeElement(i);
    Bitmap* bitmap = element->GetRenderBitmap();
    // The element lets go of its bitmap before the bitmap is deleted, so it is not left pointing
    // at freed memory.
    element->SetRenderBitmap(nullptr);
    if (bitmap) bitmap->DeleteThis();
  }
}

int BakeBitmapHolder::NumRenderElements() { return properties.GetNBakeElements(); }

IRenderElement* BakeBitmapHolder::GetRenderElement(int i) { return properties.GetBakeElement(i); }

BaseInterface* BakeBitmapHolder::GetInterface(Interface_ID id) {
  // The cast picks the BaseInterface part of the object, one of its two bases.
  return id == bakeBitmapHolderId ? static_cast<BaseInterface*>(this) : nullptr;
}
