#include "renderer/overridemtldrop.h"

#include "host/paramblock.h"
#include "renderer/krender.h"
#include "renderer/settingsschema.h"

namespace {

// The host's code for a slot that a renderer owns.
constexpr int rendererSlotOwner = 3;

bool isMaterial(ReferenceTarget* thing, SClass_ID type) {
  return type == MATERIAL_CLASS_ID && thing && thing->SuperClassID() == MATERIAL_CLASS_ID;
}

}  // namespace

BaseInterface* OverrideMtlDrop::GetInterface(Interface_ID id) { return renderer.GetInterface(id); }

SClass_ID OverrideMtlDrop::GetDragType(HWND, POINT) { return MATERIAL_CLASS_ID; }

BOOL OverrideMtlDrop::OkToDrop(ReferenceTarget* dropThis, HWND, HWND, POINT, SClass_ID, BOOL) {
  return dropThis && dropThis->SuperClassID() == MATERIAL_CLASS_ID ? TRUE : FALSE;
}

int OverrideMtlDrop::SlotOwner() { return rendererSlotOwner; }

ReferenceTarget* OverrideMtlDrop::GetInstance(HWND, POINT, SClass_ID) {
  IParamBlock2* block = renderer.getBlock(globalSwitchesBlockId);
  return block ? block->GetReferenceTarget(settings::options_overrideMtl_mtl) : nullptr;
}

void OverrideMtlDrop::Drop(ReferenceTarget* dropThis, HWND, POINT, SClass_ID type, DADMgr*, BOOL) {
  IParamBlock2* block = renderer.getBlock(globalSwitchesBlockId);
  // The type alone does not make a material: a map dropped as one must not land in the slot.
  if (block && isMaterial(dropThis, type)) block->SetValue(settings::options_overrideMtl_mtl, 0, dropThis);
}
