/*
 * Ties the material browser to one renderer class and lends it an icon list. A failed build leaves
 * icons_ null, so the next request tries again; after a success the same handle goes to each
 * caller and stays owned by this object, so callers must not destroy it.
 */
#include "materials/krendercompatibility.h"

#include "foundation/moduleinstance.h"
#include "host/classdesc.h"
#include "materials/browsericons.h"
#include "foundation/krenderclassid.h"

KRenderCompatibility::~KRenderCompatibility() {
  if (icons_ != nullptr)
    ImageList_Destroy(icons_);
}

bool KRenderCompatibility::IsCompatibleWithRenderer(ClassDesc2 &rendererClassDesc) {
  return rendererClassDesc.ClassID() == KRenderClassId;
}

bool KRenderCompatibility::GetCustomMtlBrowserIcon(HIMAGELIST &imageList, int &inactiveIndex, int &activeIndex,
                                                   int &disabledIndex) {
  if (icons_ == nullptr) {
    HIMAGELIST list = ImageList_Create(browsericons::size, browsericons::size, ILC_COLOR24 | ILC_MASK, 5, 0);
    HBITMAP image = LoadBitmapA(moduleInstance(), MAKEINTRESOURCEA(browsericons::imageId));
    HBITMAP mask = LoadBitmapA(moduleInstance(), MAKEINTRESOURCEA(browsericons::maskId));
    // ImageList_Add copies both bitmaps into the list and answers -1 on failure, so the bitmaps
    // are deleted on either outcome.
    const bool added = list != nullptr && ImageList_Add(list, image, mask) >= 0;
    DeleteObject(image);
    DeleteObject(mask);
    if (!added) {
      ImageList_Destroy(list);
      return false;
    }
    icons_ = list;
  }
  imageList = icons_;
  inactiveIndex = 0;
  activeIndex = 1;
  disabledIndex = 2;
  return true;
}
