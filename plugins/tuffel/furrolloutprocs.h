// The user procedures of the fur object's Parameters and Viewport display rollouts. Each follows
// the one object whose rollouts are open; without one it does nothing. The rollouts' maps never
// free them: they live as long as the class descriptor.
#pragma once

#include "host/parammap2.h"

namespace fur {

class KeloFur;

class FurParamsDlgProc final : public ParamMap2UserDlgProc {
public:
  // On WM_INITDIALOG applies the object's enabling rules at t. FALSE for every message.
  INT_PTR DlgProc(TimeValue t, IParamMap2 *map, HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  void DeleteThis() override {}
  void setObject(KeloFur *fur) { fur_ = fur; }
  KeloFur *object() const { return fur_; }

private:
  KeloFur *fur_ = nullptr;
};

class FurDisplayDlgProc final : public ParamMap2UserDlgProc {
public:
  // The "Manual update" button rebuilds the object's preview at t and tells its dependents that
  // it changed, so that the viewports redraw. FALSE for every message.
  INT_PTR DlgProc(TimeValue t, IParamMap2 *map, HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  void DeleteThis() override {}
  void setObject(KeloFur *fur) { fur_ = fur; }
  KeloFur *object() const { return fur_; }

private:
  KeloFur *fur_ = nullptr;
};

}  // namespace fur
