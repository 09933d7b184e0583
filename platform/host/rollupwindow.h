// The headless host's rollup windows: the render dialog's (HeadlessRendParams) and the command
// panel's. A rollup window is a real window; its pages are child dialogs laid out one below the
// other, a rolled-up page taking only its title bar. Tests act as the user through hosthooks.h.
#pragma once

#include "host/imtlparams.h"

#include <memory>
#include <string>
#include <vector>

class RollupWindow : public IRollupWindow {
public:
  RollupWindow();
  ~RollupWindow() override;
  RollupWindow(const RollupWindow &) = delete;
  RollupWindow &operator=(const RollupWindow &) = delete;

  int GetNumPanels() override { return static_cast<int>(pages_.size()); }
  HWND GetPanelDlg(int index) override;
  int GetPanelIndex(HWND page) override;
  BOOL IsPanelOpen(int index) override;
  void SetPanelOpen(int index, BOOL open, BOOL ignoreFlags = TRUE) override;
  void UpdateLayout() override;

  // A page from an already parsed template; null when the dialog cannot be made.
  HWND addPage(HINSTANCE instance, LPCSTR resource, const DLGTEMPLATE *dialogTemplate, DLGPROC dialogProc,
               LPCSTR title, LPARAM param, DWORD flags, int category);
  void deletePage(HWND page);
  HWND window() const { return window_; }
  // The page's title; empty for a window that is not a page.
  std::string pageTitle(HWND page);
  // The page's rollup category; -1 for a window that is not a page.
  int pageCategory(HWND page);
  // How often the pages were laid out again.
  int layoutCount() const { return layouts_; }

private:
  struct Page {
    HWND dialog;
    std::string title;
    int category;
    bool open;
  };
  HWND window_;
  std::vector<Page> pages_;
  int layouts_ = 0;
};

// A headless dialog of rollups (the render dialog, the material editor) at a time.
template <class Params>
class HeadlessParams : public Params {
public:
  TimeValue GetTime() override { return time_; }
  void setTime(TimeValue t) { time_ = t; }
  HWND AddRollupPage(HINSTANCE instance, LPCSTR dialogTemplate, DLGPROC dialogProc, LPCSTR title, LPARAM param,
                     DWORD flags, int category) override {
    return rollup_.addPage(instance, dialogTemplate, nullptr, dialogProc, title, param, flags, category);
  }
  HWND AddRollupPage(HINSTANCE instance, const DLGTEMPLATE *dialogTemplate, DLGPROC dialogProc, LPCSTR title,
                     LPARAM param, DWORD flags, int category) override {
    return rollup_.addPage(instance, nullptr, dialogTemplate, dialogProc, title, param, flags, category);
  }
  void DeleteRollupPage(HWND page) override { rollup_.deletePage(page); }
  IRollupWindow *GetIRollup() override { return &rollup_; }
  BOOL IsRollupPanelOpen(HWND page) override { return rollup_.IsPanelOpen(rollup_.GetPanelIndex(page)); }
  RollupWindow &rollup() { return rollup_; }

private:
  TimeValue time_ = 0;
  RollupWindow rollup_;
};

// The render dialog of the headless host: the render parameters' rollups.
class HeadlessRendParams : public HeadlessParams<IRendParams> {};
// The material editor of the headless host: the rollups of the material being edited.
class HeadlessMtlParams : public HeadlessParams<IMtlParams> {};

// The command panel's rollup window, made on first use.
RollupWindow &commandPanelRollup();
