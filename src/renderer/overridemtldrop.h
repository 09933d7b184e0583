// The drag-and-drop manager of the override-material button (control 1513 of the Global switches
// rollout): materials may be dropped on it and land in options_overrideMtl_mtl.
#pragma once

#include "host/customcontrols.h"

class KRender;

class OverrideMtlDrop final : public DADMgr {
public:
  explicit OverrideMtlDrop(KRender& renderer) : renderer(renderer) {}

  // The renderer's own answer, so the button's manager answers as every part of the renderer.
  BaseInterface* GetInterface(Interface_ID id) override;
  // Materials.
  SClass_ID GetDragType(HWND window, POINT point) override;
  // Only a material; never null.
  BOOL OkToDrop(ReferenceTarget* dropThis, HWND from, HWND to, POINT point, SClass_ID type, BOOL isNew) override;
  // The renderer's slot.
  int SlotOwner() override;
  // The override material, null when none is set.
  ReferenceTarget* GetInstance(HWND window, POINT point, SClass_ID type) override;
  // Stores a dropped material as the override material at time 0; anything else is left alone.
  void Drop(ReferenceTarget* dropThis, HWND window, POINT point, SClass_ID type, DADMgr* source,
            BOOL sourceClone) override;

private:
  KRender& renderer;
};
