// The host's render dialog as renderers see it (IRendParams), with its rollup window: pages
// (dialogs) ordered by category, each open or rolled up.
#pragma once

#include "host/interval.h"

#include <windows.h>

// Rollup page flags: the page starts rolled up.
constexpr DWORD APPENDROLL_CLOSED = 0x0001;
constexpr int ROLLUP_CAT_STANDARD = 4000;

class IRollupWindow {
public:
  virtual ~IRollupWindow() = default;
  virtual int GetNumPanels() = 0;
  // The page's dialog, null out of range.
  virtual HWND GetPanelDlg(int index) = 0;
  // -1 for a window that is not a page.
  virtual int GetPanelIndex(HWND page) = 0;
  virtual BOOL IsPanelOpen(int index) = 0;
  virtual void SetPanelOpen(int index, BOOL open, BOOL ignoreFlags = TRUE) = 0;
  // Lays the pages out again, one below the other in category order.
  virtual void UpdateLayout() = 0;
};

class IRendParams {
public:
  virtual ~IRendParams() = default;
  virtual TimeValue GetTime() = 0;
  // A page from the module's dialog resource (or template) with dialogProc and param, titled,
  // at category (pages of lower categories come first; equal ones in the order added).
  virtual HWND AddRollupPage(HINSTANCE instance, LPCSTR dialogTemplate, DLGPROC dialogProc, LPCSTR title,
                             LPARAM param = 0, DWORD flags = 0, int category = ROLLUP_CAT_STANDARD) = 0;
  virtual HWND AddRollupPage(HINSTANCE instance, const DLGTEMPLATE *dialogTemplate, DLGPROC dialogProc,
                             LPCSTR title, LPARAM param = 0, DWORD flags = 0,
                             int category = ROLLUP_CAT_STANDARD) = 0;
  virtual void DeleteRollupPage(HWND page) = 0;
  virtual IRollupWindow *GetIRollup() = 0;
  virtual BOOL IsRollupPanelOpen(HWND page) = 0;
};
