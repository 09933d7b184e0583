// The host's custom controls: window classes "SpinnerControl", "CustEdit", "CustButton" and
// "ColorSwatch" that dialogs of any module create from their templates, and the interfaces that
// plug-ins take on them (GetISpinner and the like; each Get is paired with its Release). The
// controls tell their parent what the user did: CC_SPINNER_CHANGE, WM_CUSTEDIT_ENTER,
// WM_COMMAND BN_CLICKED and CC_COLOR_CHANGE.
#pragma once

#include "host/baseinterface.h"
#include "host/classid.h"
#include "host/color.h"
#include "host/paramdef.h"

#include <windows.h>

class ReferenceTarget;

// Parent notifications. wParam: low word the control id, high word for spinners whether the
// change is part of a drag (button held), for swatches whether the change is final; lParam: the
// control's interface (ISpinnerControl*, IColorSwatch*) or, for the edit, its window.
constexpr UINT CC_SPINNER_CHANGE = WM_USER + 600;
constexpr UINT CC_SPINNER_BUTTONDOWN = WM_USER + 601;
constexpr UINT CC_SPINNER_BUTTONUP = WM_USER + 602;
constexpr UINT CC_COLOR_CHANGE = WM_USER + 603;
constexpr UINT WM_CUSTEDIT_ENTER = WM_USER + 685;

// Registers the four control classes for every module; traced as "InitCustomControls".
void InitCustomControls(HINSTANCE instance);

class ICustomControl {
public:
  virtual ~ICustomControl() = default;
  virtual HWND GetHwnd() = 0;
  virtual void Enable(BOOL onOff = TRUE) = 0;
  void Disable() { Enable(FALSE); }
  virtual BOOL IsEnabled() = 0;
};

// A number with limits and a step (scale), shown in a linked CustEdit: integers as "%d", floats
// as "%.3f". Values are kept within the limits. A click on the upper half of the control steps
// up by the scale, on the lower half down (CC_SPINNER_BUTTONDOWN, CC_SPINNER_CHANGE while held,
// CC_SPINNER_BUTTONUP). Return or focus loss in the linked edit takes its text (clamped; a text
// that is no number restores the value) and sends CC_SPINNER_CHANGE.
class ISpinnerControl : public ICustomControl {
public:
  virtual float GetFVal() = 0;
  virtual int GetIVal() = 0;
  virtual void SetLimits(float min, float max, BOOL limitCurrent = TRUE) = 0;
  virtual void SetLimits(int min, int max, BOOL limitCurrent = TRUE) = 0;
  virtual void SetScale(float scale) = 0;
  // Clamped to the limits; with notify the parent hears CC_SPINNER_CHANGE.
  virtual void SetValue(float value, int notify) = 0;
  virtual void SetValue(int value, int notify) = 0;
  virtual void LinkToEdit(HWND edit, EditSpinnerType type) = 0;
  // Indeterminate: the edit shows nothing until the next SetValue.
  virtual void SetIndeterminate(BOOL indeterminate = TRUE) = 0;
  virtual BOOL IsIndeterminate() = 0;
};

// An edit field; Return (and focus loss) tells the parent WM_CUSTEDIT_ENTER.
class ICustEdit : public ICustomControl {
public:
  virtual void GetText(char *text, int count) = 0;
  virtual void SetText(const char *text) = 0;
  virtual void SetText(int value) = 0;
  virtual void SetText(float value, int precision = 3) = 0;
  // The text as a number; *valid FALSE when it is none.
  virtual int GetInt(BOOL *valid = nullptr) = 0;
  virtual float GetFloat(BOOL *valid = nullptr) = 0;
  // Whether Return was the last key; cleared by reading.
  virtual BOOL GotReturn() = 0;
};

// The host's drag-and-drop manager of a custom button: what may be dropped on it and what a drop
// does. Operations keep the host's order.
class DADMgr {
public:
  virtual ~DADMgr() = default;
  virtual BaseInterface *GetInterface(Interface_ID) { return nullptr; }
  virtual SClass_ID GetDragType(HWND window, POINT point) = 0;
  virtual BOOL IsNew(HWND, POINT, SClass_ID) { return FALSE; }
  virtual BOOL OkToDrop(ReferenceTarget *dropThis, HWND from, HWND to, POINT point, SClass_ID type,
                        BOOL isNew = FALSE) = 0;
  virtual HCURSOR DropCursor(ReferenceTarget *, HWND, HWND, POINT, SClass_ID, BOOL = FALSE) { return nullptr; }
  virtual int SlotOwner() { return 0; }
  virtual ReferenceTarget *GetInstance(HWND window, POINT point, SClass_ID type) = 0;
  virtual void Drop(ReferenceTarget *dropThis, HWND window, POINT point, SClass_ID type, DADMgr *source = nullptr,
                    BOOL sourceClone = FALSE) = 0;
};

enum CustButType { CBT_PUSH, CBT_CHECK };

// A push or check button with a text; a click tells the parent WM_COMMAND BN_CLICKED.
class ICustButton : public ICustomControl {
public:
  virtual void GetText(char *text, int count) = 0;
  virtual void SetText(const char *text) = 0;
  virtual void SetType(CustButType type) = 0;
  virtual void SetCheck(BOOL checked) = 0;
  virtual BOOL IsChecked() = 0;
  virtual void SetDADMgr(DADMgr *manager) = 0;
  virtual DADMgr *GetDADMgr() = 0;
};

// A colour; the user's choice in its colour picker tells the parent CC_COLOR_CHANGE.
class IColorSwatch : public ICustomControl {
public:
  virtual COLORREF GetColor() = 0;
  virtual Color GetAColor() = 0;
  virtual COLORREF SetColor(COLORREF color, int notify = FALSE) = 0;
  virtual COLORREF SetColor(const Color &color, int notify = FALSE) = 0;
};

// The interface of a control window of that class; null for another window. Each Get is
// paired with a Release, which leaves the control alone: it lives as long as its window.
ISpinnerControl *GetISpinner(HWND window);
void ReleaseISpinner(ISpinnerControl *control);
ICustEdit *GetICustEdit(HWND window);
void ReleaseICustEdit(ICustEdit *control);
ICustButton *GetICustButton(HWND window);
void ReleaseICustButton(ICustButton *control);
// Sets the swatch's colour and picker title on the way.
IColorSwatch *GetIColorSwatch(HWND window, COLORREF color, const char *name);
IColorSwatch *GetIColorSwatch(HWND window);
void ReleaseIColorSwatch(IColorSwatch *control);
