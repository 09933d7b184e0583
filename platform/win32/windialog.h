// Dialogs built from templates: a module's dialog resources or templates in memory, in the
// classic (DLGTEMPLATE) and the extended (DLGTEMPLATEEX) format, read byte by byte. A template
// that ends early, or whose counts or texts run past its end, is refused. Dialog units become
// pixels through the dialog font's metrics (wingdi.h): x * tmAveCharWidth / 4,
// y * tmHeight / 8. Nothing is shown: a modal dialog runs the script that a test registered
// for its caption or resource id (winhooks.h) and otherwise ends as IDCANCEL; every modal
// dialog is recorded.
#pragma once

#include "wintypes.h"

#pragma pack(push, 2)
typedef struct {
  DWORD style;
  DWORD dwExtendedStyle;
  WORD cdit;
  short x;
  short y;
  short cx;
  short cy;
} DLGTEMPLATE, *LPDLGTEMPLATEA;
typedef const DLGTEMPLATE* LPCDLGTEMPLATEA;
typedef LPCDLGTEMPLATEA LPCDLGTEMPLATE;

typedef struct {
  DWORD style;
  DWORD dwExtendedStyle;
  short x;
  short y;
  short cx;
  short cy;
  WORD id;
} DLGITEMTEMPLATE;
#pragma pack(pop)

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_3DLOOK 0x0004L
#define DS_CENTER 0x0800L
#define DS_SHELLFONT (DS_SETFONT | 0x0048L)

#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC ((int)sizeof(LRESULT))
#define DWLP_USER ((int)(sizeof(LRESULT) + sizeof(DLGPROC)))
#define DLGWINDOWEXTRA ((int)(3 * sizeof(LONG_PTR)))

#define IDOK 1
#define IDCANCEL 2

// The modal forms answer EndDialog's result, or -1 when the template is missing or refused, a
// control's class does not exist, or WM_INITDIALOG... never: a failed creation. The owner is
// disabled while the dialog runs. The resource forms take the dialog resource of that integer
// id; the indirect forms read a template from memory (bounded by its global memory block when
// it lies in one, else trusted to be whole, as the platform does).
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC procedure, LPARAM param);
INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialogTemplate, HWND owner, DLGPROC procedure,
                                LPARAM param);
// Modeless: the dialog window, shown when the template has WS_VISIBLE; null on failure.
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC procedure, LPARAM param);
HWND CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialogTemplate, HWND parent, DLGPROC procedure,
                                LPARAM param);
inline INT_PTR DialogBoxParam(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC procedure, LPARAM param) {
  return DialogBoxParamA(instance, name, owner, procedure, param);
}
inline HWND CreateDialogParam(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC procedure, LPARAM param) {
  return CreateDialogParamA(instance, name, parent, procedure, param);
}
// Ends a modal dialog with result once its procedure returns; FALSE for a window that is not a
// running modal dialog.
BOOL EndDialog(HWND dialog, INT_PTR result);
// The dialog class's procedure: calls the dialog procedure; what it leaves (FALSE) gets the
// dialog handling: WM_CLOSE becomes WM_COMMAND IDCANCEL, the rest DefWindowProcA.
LRESULT CALLBACK DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Dialog units to pixels with the dialog's font.
BOOL MapDialogRect(HWND dialog, LPRECT rect);

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int bufferMax);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// The item's text as a decimal number; *translated FALSE (and 0) when it is not one.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// Checks button checkId and clears the other buttons of [firstId, lastId].
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
