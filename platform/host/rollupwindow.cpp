/*
 * Keeps child dialogs stacked from top to bottom in a real window. pages_ holds them in display
 * order, and adding, deleting, opening or closing a page ends in UpdateLayout, which works out
 * each position again from that list. Callers mostly hold window handles; GetPanelIndex turns a
 * handle into an index, or -1 for a window that is not a page.
 */
#include "host/rollupwindow.h"

#include "host/hosthooks.h"

#include <algorithm>

namespace {

const char rollupClassName[] = "KeloHostRollup";
// The title bar a rolled-up page keeps, and the gap between pages, in pixels.
constexpr int titleHeight = 16;
constexpr int pageGap = 2;

} // namespace

RollupWindow::RollupWindow() {
  // The initializer of the static runs once per process, so later rollup windows do not register
  // the class again.
  static bool registered = [] {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = rollupClassName;
    return kwin32::registerPlatformClass(&windowClass) != 0;
  }();
  (void)registered;
  window_ = CreateWindowExA(0, rollupClassName, "", WS_VISIBLE, 0, 0, 240, 600, nullptr, nullptr, nullptr, nullptr);
}

RollupWindow::~RollupWindow() {
  if (IsWindow(window_))
    DestroyWindow(window_);
}

HWND RollupWindow::GetPanelDlg(int index) {
  return index >= 0 && index < GetNumPanels() ? pages_[static_cast<size_t>(index)].dialog : nullptr;
}

int RollupWindow::GetPanelIndex(HWND page) {
  for (int i = 0; i < GetNumPanels(); ++i)
    if (pages_[static_cast<size_t>(i)].dialog == page)
      return i;
  return -1;
}

BOOL RollupWindow::IsPanelOpen(int index) {
  return index >= 0 && index < GetNumPanels() && pages_[static_cast<size_t>(index)].open;
}

void RollupWindow::SetPanelOpen(int index, BOOL open, BOOL) {
  if (index < 0 || index >= GetNumPanels())
    return;
  pages_[static_cast<size_t>(index)].open = open != FALSE;
  UpdateLayout();
}

void RollupWindow::UpdateLayout() {
  ++layouts_;
  int y = 0;
  for (Page &page : pages_) {
    RECT r;
    GetClientRect(page.dialog, &r);
    SetWindowPos(page.dialog, nullptr, 0, y + titleHeight, r.right, r.bottom, SWP_NOZORDER | SWP_NOSIZE);
    ShowWindow(page.dialog, page.open ? SW_SHOW : SW_HIDE);
    // An open page 100 pixels high at y 0 puts the next page at 16 + 100 + 2 = 118; rolled up, it
    // puts it at 18.
    y += titleHeight + (page.open ? r.bottom : 0) + pageGap;
  }
}

HWND RollupWindow::addPage(HINSTANCE instance, LPCSTR resource, const DLGTEMPLATE *dialogTemplate,
                           DLGPROC dialogProc, LPCSTR title, LPARAM param, DWORD flags, int category) {
  // WM_INITDIALOG reaches dialogProc inside this call, before the page is in pages_, so the rollup
  // does not know the page yet at that point.
  HWND dialog = dialogTemplate ? CreateDialogIndirectParamA(instance, dialogTemplate, window_, dialogProc, param)
                               : CreateDialogParamA(instance, resource, window_, dialogProc, param);
  if (dialog == nullptr)
    return nullptr;
  // Pages are children of the rollup window whatever their template says.
  SetWindowLongPtrA(dialog, GWL_STYLE, (GetWindowLongPtrA(dialog, GWL_STYLE) & ~WS_POPUP) | WS_CHILD);
  // Inserting before the first higher category keeps pages sorted, with equal categories in the
  // order they were added: a 10 put into 5, 10, 20 lands just before the 20.
  auto at = std::find_if(pages_.begin(), pages_.end(), [&](const Page &page) { return page.category > category; });
  pages_.insert(at, Page{dialog, title ? title : "", category, !(flags & APPENDROLL_CLOSED)});
  UpdateLayout();
  return dialog;
}

void RollupWindow::deletePage(HWND page) {
  int index = GetPanelIndex(page);
  if (index < 0)
    return;
  // The entry goes before the window, so a dialog procedure that asks the rollup while being
  // destroyed no longer finds its page.
  pages_.erase(pages_.begin() + index);
  DestroyWindow(page);
  UpdateLayout();
}

std::string RollupWindow::pageTitle(HWND page) {
  int index = GetPanelIndex(page);
  return index < 0 ? std::string() : pages_[static_cast<size_t>(index)].title;
}

int RollupWindow::pageCategory(HWND page) {
  int index = GetPanelIndex(page);
  return index < 0 ? -1 : pages_[static_cast<size_t>(index)].category;
}

RollupWindow &commandPanelRollup() {
  // Never deleted, so no destructor touches the window during process exit.
  static auto *rollup = new RollupWindow;
  return *rollup;
}

namespace hosthooks {

void toggleRollupPage(IRollupWindow *rollup, HWND page) {
  int index = rollup->GetPanelIndex(page);
  if (index >= 0)
    rollup->SetPanelOpen(index, !rollup->IsPanelOpen(index));
}

} // namespace hosthooks
