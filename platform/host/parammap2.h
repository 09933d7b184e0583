// Parameter maps: a rollout page whose controls show and set the parameters of a block. Each
// parameter's control ids are bound by its control type (spinner with its edit, check box,
// radio buttons, drop-down list, edit box, colour swatch, check button, and map, material,
// bitmap and node buttons whose browser the user answers). A value the user sets through a
// control is stored in the block clamped to the parameter's range, so the owner hears
// REFMSG_CHANGE with that parameter as the block's last notified one.
#pragma once

#include "host/irendparams.h"
#include "host/paramblock.h"

#include <windows.h>

class IMtlParams;
class IParamMap2;
class Interface;

// The owner's procedure beside a map: it sees the page's messages after the map has handled
// them (WM_INITDIALOG once the controls show the block). The map frees it with DeleteThis.
class ParamMap2UserDlgProc {
public:
  virtual ~ParamMap2UserDlgProc() = default;
  virtual INT_PTR DlgProc(TimeValue t, IParamMap2 *map, HWND window, UINT message, WPARAM wParam,
                          LPARAM lParam) = 0;
  virtual void DeleteThis() = 0;
  virtual void SetThing(ReferenceTarget *) {}
  virtual void Update(TimeValue) {}
  virtual void SetParamBlock(IParamBlock2 *) {}
};

class IParamMap2 {
public:
  virtual ~IParamMap2() = default;
  virtual IParamBlock2 *GetParamBlock() = 0;
  // Shows and sets block from now on (a block of the same description).
  virtual void SetParamBlock(IParamBlock2 *block) = 0;
  // The rollout page.
  virtual HWND GetHWnd() = 0;
  // Shows the block's current values in every control, or in those of one parameter.
  virtual void Invalidate() = 0;
  virtual void Invalidate(ParamID id, int tabIndex = -1) = 0;
  // Enables or shows the controls of a parameter.
  virtual void Enable(ParamID id, BOOL onOff, int tabIndex = -1) = 0;
  virtual void Show(ParamID id, BOOL showHide, int tabIndex = -1) = 0;
  virtual void SetUserDlgProc(ParamMap2UserDlgProc *proc = nullptr) = 0;
  virtual ParamMap2UserDlgProc *GetUserDlgProc() = 0;
};

// A map on a page of the render dialog, from the module's dialog resource id or a template in
// memory; flags APPENDROLL_CLOSED adds it rolled up. Null when the page cannot be made.
IParamMap2 *CreateRParamMap2(IParamBlock2 *block, IRendParams *dialog, HINSTANCE instance, int templateId,
                             LPCSTR title, DWORD flags, ParamMap2UserDlgProc *proc = nullptr,
                             HWND oldRollup = nullptr, int category = ROLLUP_CAT_STANDARD);
IParamMap2 *CreateRParamMap2(IParamBlock2 *block, IRendParams *dialog, HINSTANCE instance,
                             const DLGTEMPLATE *dialogTemplate, LPCSTR title, DWORD flags,
                             ParamMap2UserDlgProc *proc = nullptr, HWND oldRollup = nullptr,
                             int category = ROLLUP_CAT_STANDARD);
// Removes the page and frees the map and its user procedure.
void DestroyRParamMap2(IParamMap2 *map);
// The same on the command panel (commandPanelRollup), at the interface's time.
IParamMap2 *CreateCPParamMap2(IParamBlock2 *block, Interface *ip, HINSTANCE instance, int templateId, LPCSTR title,
                              DWORD flags, ParamMap2UserDlgProc *proc = nullptr, HWND oldRollup = nullptr,
                              int category = ROLLUP_CAT_STANDARD);
IParamMap2 *CreateCPParamMap2(IParamBlock2 *block, Interface *ip, HINSTANCE instance,
                              const DLGTEMPLATE *dialogTemplate, LPCSTR title, DWORD flags,
                              ParamMap2UserDlgProc *proc = nullptr, HWND oldRollup = nullptr,
                              int category = ROLLUP_CAT_STANDARD);
void DestroyCPParamMap2(IParamMap2 *map);
// The same in the material editor, at its time.
IParamMap2 *CreateMParamMap2(IParamBlock2 *block, IMtlParams *editor, HINSTANCE instance, int templateId,
                             LPCSTR title, DWORD flags, ParamMap2UserDlgProc *proc = nullptr);
IParamMap2 *CreateMParamMap2(IParamBlock2 *block, IMtlParams *editor, HINSTANCE instance,
                             const DLGTEMPLATE *dialogTemplate, LPCSTR title, DWORD flags,
                             ParamMap2UserDlgProc *proc = nullptr, int category = ROLLUP_CAT_STANDARD);
void DestroyMParamMap2(IParamMap2 *map);
