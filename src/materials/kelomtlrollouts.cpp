/*
 * Handles what the rollouts need beyond plain parameter editing: small map buttons, two lists
 * filled by code, and dropped textures. A dialog message reaches its material through the
 * parameter map, the block and the block's owner, while SetThing brings an open rollout in line
 * with another material. The procedures are single objects shared by all materials and therefore
 * store none of them; a KeloMtlDADMgr is bound to one.
 */
#include "materials/kelomtlrollouts.h"

#include "host/coreinterface.h"
#include "host/hold.h"
#include "host/paramblock.h"
#include "materials/kelomtl.h"

using namespace kelomtl;

namespace {

// The material editor's message for a map button: wParam the slot, lParam the material.
constexpr UINT texmapButtonMessage = 0x4402;
constexpr int translucencyList = 999;
constexpr int translucencyItemHeight = 13;

// Null when the block's owner is not a KeloMtl; DlgProc then leaves the message unhandled.
KeloMtl *materialOf(IParamMap2 *map) { return dynamic_cast<KeloMtl *>(map->GetParamBlock()->GetOwner()); }

}  // namespace

// Slots without a small button store 0, and GetDlgCtrlID answers 0 on failure. The zero test keeps
// such a failure from matching the first of those slots.
int smallButtonSlot(int controlId) {
  for (int slot = 0; slot < slotCount; ++slot)
    if (mapSlots[slot].smallButton != 0 && mapSlots[slot].smallButton == controlId)
      return slot;
  return -1;
}

BasicRolloutProc::BasicRolloutProc()
    : font_(CreateFontA(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Microsoft Sans Serif")) {}

BasicRolloutProc::~BasicRolloutProc() { DeleteObject(font_); }

INT_PTR BasicRolloutProc::DlgProc(TimeValue, IParamMap2 *map, HWND window, UINT message, WPARAM wParam, LPARAM) {
  KeloMtl *mtl = materialOf(map);
  if (mtl == nullptr)
    return FALSE;
  switch (message) {
  case WM_INITDIALOG: {
    mtl->refreshMapButtons();
    HWND list = GetDlgItem(window, translucencyList);
    SendMessageA(list, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    // Item index 0 sets the height of the list's items; -1 would address the closed selection
    // field.
    SendMessageA(list, CB_SETITEMHEIGHT, 0, translucencyItemHeight);
    SetThing(mtl);
    return TRUE;
  }
  case WM_COMMAND: {
    const int slot = smallButtonSlot(LOWORD(wParam));
    if (slot < 0 || HIWORD(wParam) != BN_CLICKED)
      return FALSE;
    // Posted rather than sent, so this handler returns before the editor acts on the click.
    PostMessageA(mtl->editorWindow(), texmapButtonMessage, static_cast<WPARAM>(slot), reinterpret_cast<LPARAM>(mtl));
    return TRUE;
  }
  default:
    return FALSE;
  }
}

void BasicRolloutProc::SetThing(ReferenceTarget *thing) {
  auto *mtl = dynamic_cast<KeloMtl *>(thing);
  if (mtl == nullptr)
    return;
  mtl->refreshMapButtons();
  // There is no map while the block has no open rollout, and then no buttons to set up.
  IParamMap2 *map = mtl->GetParamBlockByID(basicBlockId)->GetMap();
  if (map == nullptr)
    return;
  for (const MapSlot &slot : mapSlots)
    if (slot.smallButton != 0)
      if (ICustButton *button = GetICustButton(GetDlgItem(map->GetHWnd(), slot.smallButton))) {
        button->SetDADMgr(mtl->mapButtonDADMgr());
        ReleaseICustButton(button);
      }
}

INT_PTR ListRolloutProc::DlgProc(TimeValue, IParamMap2 *map, HWND window, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
  case WM_INITDIALOG: {
    HWND list = GetDlgItem(window, list_);
    // Clearing first keeps a repeated initialisation from doubling the items.
    SendMessageA(list, CB_RESETCONTENT, 0, 0);
    for (const char *item : items_)
      SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    select(map->GetParamBlock());
    return TRUE;
  }
  case WM_COMMAND:
    // Arrives when the user accepts a choice. Setting the selection by message does not send it,
    // so select cannot write back into the block.
    if (LOWORD(wParam) != list_ || HIWORD(wParam) != CBN_SELENDOK)
      return FALSE;
    map->GetParamBlock()->SetValue(param_, 0,
                                   static_cast<int>(SendMessageA(GetDlgItem(window, list_), CB_GETCURSEL, 0, 0)));
    return TRUE;
  default:
    return FALSE;
  }
}

void ListRolloutProc::SetThing(ReferenceTarget *thing) {
  if (IParamBlock2 *block = thing->GetParamBlockByID(block_))
    select(block);
}

void ListRolloutProc::select(IParamBlock2 *block) {
  if (IParamMap2 *map = block->GetMap())
    SendDlgItemMessageA(map->GetHWnd(), list_, CB_SETCURSEL, static_cast<WPARAM>(block->GetInt(param_)), 0);
}

BasicRolloutProc &basicRolloutProc() {
  static BasicRolloutProc proc;
  return proc;
}

ListRolloutProc &brdfRolloutProc() {
  // The item's position is the stored value: "Ward" is 2, the case that KeloMtl::shade answers
  // with WardBRDF. Reordering the items would change what saved scenes mean.
  static ListRolloutProc proc(brdfBlockId, brdf_type, 733, {"Phong", "Blinn", "Ward"});
  return proc;
}

ListRolloutProc &optionsRolloutProc() {
  static ListRolloutProc proc(optionsBlockId, preservationMode, 1003, {"RGB", "Monochrome"});
  return proc;
}

SClass_ID KeloMtlDADMgr::GetDragType(HWND, POINT) { return TEXMAP_CLASS_ID; }

BOOL KeloMtlDADMgr::OkToDrop(ReferenceTarget *dropThis, HWND, HWND, POINT, SClass_ID type, BOOL) {
  return dropThis != nullptr && type == TEXMAP_CLASS_ID && dropThis->SuperClassID() == TEXMAP_CLASS_ID;
}

ReferenceTarget *KeloMtlDADMgr::GetInstance(HWND window, POINT, SClass_ID) {
  const int slot = smallButtonSlot(GetDlgCtrlID(window));
  return slot < 0 ? nullptr : mtl_.GetSubTexmap(slot);
}

void KeloMtlDADMgr::Drop(ReferenceTarget *dropThis, HWND window, POINT, SClass_ID type, DADMgr *, BOOL) {
  const int slot = smallButtonSlot(GetDlgCtrlID(window));
  // Checks the drop again on its own; a control that is no small map button changes nothing.
  if (slot < 0 || !OkToDrop(dropThis, nullptr, window, POINT{}, type, FALSE))
    return;
  // The change must lie between Begin and Accept to become one undo step. Dependents are notified
  // and views redrawn after it, so they see the new map.
  theHold.Begin();
  mtl_.GetParamBlockByID(mapsBlockId)->SetValue(texmapId(slot), 0, dropThis);
  theHold.Accept("KeloMtl set texture");
  mtl_.NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
  Interface *host = GetCOREInterface();
  host->RedrawViews(host->GetTime());
}
