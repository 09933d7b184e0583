/*
 * Serves colours, brushes and screen measurements from constants, so results don't depend on a
 * real display. Colours come from one fixed table, which also decides the indexes that get a
 * brush. Brushes are made on first request and shared by later callers.
 */
#include "winsysmetrics.h"

#include "wingdi.h"

#include <map>
#include <mutex>

namespace {

const std::map<int, DWORD>& systemColors() {
  static const std::map<int, DWORD> colors = {
      {COLOR_SCROLLBAR, RGB(200, 200, 200)}, {COLOR_BACKGROUND, RGB(0, 0, 0)},
      {COLOR_WINDOW, RGB(255, 255, 255)},    {COLOR_WINDOWTEXT, RGB(0, 0, 0)},
      {COLOR_HIGHLIGHT, RGB(0, 120, 215)},   {COLOR_HIGHLIGHTTEXT, RGB(255, 255, 255)},
      {COLOR_BTNFACE, RGB(240, 240, 240)},   {COLOR_BTNSHADOW, RGB(160, 160, 160)},
      {COLOR_GRAYTEXT, RGB(109, 109, 109)},  {COLOR_BTNTEXT, RGB(0, 0, 0)},
  };
  return colors;
}

}  // namespace

DWORD GetSysColor(int index) {
  auto it = systemColors().find(index);
  return it == systemColors().end() ? 0 : it->second;
}

HBRUSH GetSysColorBrush(int index) {
  static std::mutex mutex;
  // The map is never destroyed, so it stays usable while other statics are torn down at exit.
  static auto* brushes = new std::map<int, HBRUSH>;
  auto it = systemColors().find(index);
  if (it == systemColors().end()) return nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  // A new index starts as null, and a null entry is tried again at the next request.
  HBRUSH& brush = (*brushes)[index];
  if (brush == nullptr) brush = CreateSolidBrush(it->second);
  return brush;
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN: return 1920;
    case SM_CYSCREEN: return 1080;
    // Keep this equal to the height of the work area in SystemParametersInfoA.
    case SM_CYFULLSCREEN: return 1040;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 17;
    case SM_CYCAPTION: return 23;
  }
  return 0;
}

BOOL SystemParametersInfoA(UINT action, UINT, PVOID parameter, UINT) {
  if (action != SPI_GETWORKAREA || parameter == nullptr) return FALSE;
  *static_cast<RECT*>(parameter) = RECT{0, 0, 1920, 1040};
  return TRUE;
}
