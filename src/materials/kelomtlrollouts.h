// The procedures beside the main material's rollouts and the drag-and-drop manager of the small
// map buttons of its Basic parameters rollout.
#pragma once

#include "host/customcontrols.h"
#include "host/parammap2.h"

#include <vector>

class KeloMtl;

// The Basic parameters rollout: small map buttons (captions, clicks, drops) and the font of the
// translucency list. One object for every material; the font lives as long as the module.
class BasicRolloutProc : public ParamMap2UserDlgProc {
public:
  BasicRolloutProc();
  ~BasicRolloutProc() override;
  INT_PTR DlgProc(TimeValue t, IParamMap2 *map, HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  void DeleteThis() override {}
  void SetThing(ReferenceTarget *thing) override;

private:
  HFONT font_;
};

// A rollout with one list that its procedure fills: the list shows an int parameter of the
// block, and a completed selection sets it at time 0.
class ListRolloutProc : public ParamMap2UserDlgProc {
public:
  ListRolloutProc(BlockID block, ParamID param, int list, std::vector<const char *> items)
      : block_(block), param_(param), list_(list), items_(std::move(items)) {}
  INT_PTR DlgProc(TimeValue t, IParamMap2 *map, HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  void DeleteThis() override {}
  void SetThing(ReferenceTarget *thing) override;

private:
  // Selects the block's value in the list of the block's rollout.
  void select(IParamBlock2 *block);

  BlockID block_;
  ParamID param_;
  int list_;
  std::vector<const char *> items_;
};

BasicRolloutProc &basicRolloutProc();
// "brdf_type" in list 733 and "preservationMode" in list 1003.
ListRolloutProc &brdfRolloutProc();
ListRolloutProc &optionsRolloutProc();

// Takes texture maps dropped on a small map button into the button's slot.
class KeloMtlDADMgr : public DADMgr {
public:
  explicit KeloMtlDADMgr(KeloMtl &mtl) : mtl_(mtl) {}
  SClass_ID GetDragType(HWND window, POINT point) override;
  BOOL OkToDrop(ReferenceTarget *dropThis, HWND from, HWND to, POINT point, SClass_ID type, BOOL isNew) override;
  // The map of the button's slot.
  ReferenceTarget *GetInstance(HWND window, POINT point, SClass_ID type) override;
  // Sets the slot's map at time 0 in the undo step "KeloMtl set texture".
  void Drop(ReferenceTarget *dropThis, HWND window, POINT point, SClass_ID type, DADMgr *source,
            BOOL sourceClone) override;

private:
  KeloMtl &mtl_;
};

// The slot of a small map button's control id; -1 for another control.
int smallButtonSlot(int controlId);
