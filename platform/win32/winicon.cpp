/*
 * Keeps a table of icon images keyed by made-up handles. CreateIconIndirect copies the pixels of
 * both bitmaps into an entry, iconImage hands out a copy of that entry, and DestroyIcon removes
 * it. One mutex guards the table and the handle counter.
 */
#include "winicon.h"

#include "winerror.h"
#include "wingdidata.h"
#include "winhooks.h"

#include <map>
#include <mutex>

namespace {

std::mutex iconMutex;

std::map<HICON, kwin32::hooks::IconImage>& icons() {
  static auto* table = new std::map<HICON, kwin32::hooks::IconImage>;  // threads outlive statics
  return *table;
}

}  // namespace

HICON CreateIconIndirect(PICONINFO info) {
  kwin32::hooks::IconImage image{};
  LONG maskWidth = 0, maskHeight = 0;
  // The null test comes first because the rest reads through info. Pixels are fetched before the
  // lock is taken, so a refused call adds no entry and uses up no handle.
  if (info == nullptr || !kwin32::bitmapPixels(info->hbmColor, &image.width, &image.height, &image.color) ||
      !kwin32::bitmapPixels(info->hbmMask, &maskWidth, &maskHeight, &image.mask) || maskWidth != image.width ||
      maskHeight != image.height) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(iconMutex);
  // Icon handles lie between the window handles and the GDI handles and are never reused.
  static ULONG_PTR nextHandle = 0x50000000;
  auto icon = reinterpret_cast<HICON>(nextHandle);
  nextHandle += 4;
  icons()[icon] = std::move(image);
  return icon;
}

BOOL DestroyIcon(HICON icon) {
  std::lock_guard<std::mutex> lock(iconMutex);
  return icons().erase(icon) ? TRUE : FALSE;
}

namespace kwin32::hooks {

std::optional<IconImage> iconImage(HICON icon) {
  std::lock_guard<std::mutex> lock(iconMutex);
  auto it = icons().find(icon);
  if (it == icons().end()) return std::nullopt;
  // Returned by value, so the caller's image stays usable after DestroyIcon.
  return it->second;
}

}  // namespace kwin32::hooks
