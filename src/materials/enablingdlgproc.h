// The rollout procedure of a map or material whose controls follow one parameter: it enables
// them when the rollout opens and answers every command as handled.
#pragma once

#include "host/parammap2.h"

class EnablingDlgProc : public ParamMap2UserDlgProc {
public:
  INT_PTR DlgProc(TimeValue, IParamMap2 *map, HWND window, UINT message, WPARAM, LPARAM) override {
    switch (message) {
    case WM_INITDIALOG:
      enable(map, window);
      return TRUE;
    case WM_COMMAND:
      return TRUE;
    default:
      return FALSE;
    }
  }
  void DeleteThis() override {}
  // Enables or disables the controls of window as the map's block says.
  virtual void enable(IParamMap2 *map, HWND window) const = 0;
};
