/*
 * Tracks image lists by cell size, flags and image count; the pixels of added bitmaps are not
 * kept. A handle is the address of an ImageList, honoured only while that address is in the set of
 * live lists. One mutex guards both the set and the lists in it.
 */
#include "wincommctrl.h"

#include "wingdi.h"

#include <mutex>
#include <unordered_set>

namespace {

struct ImageList {
  int cx, cy;
  UINT flags;
  int count = 0;
};

std::mutex& listMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::unordered_set<ImageList*>& liveLists() {
  static auto* lists = new std::unordered_set<ImageList*>;
  return *lists;
}

// Looks the address up before anyone reads through it, so a null or unknown handle gives null
// without being dereferenced. The caller must hold listMutex() for as long as it uses the result.
ImageList* listOf(HIMAGELIST handle) {
  auto* list = reinterpret_cast<ImageList*>(handle);
  return liveLists().count(list) != 0 ? list : nullptr;
}

bool sizeOf(HBITMAP bitmap, BITMAP& description) {
  return bitmap != nullptr && GetObjectA(bitmap, sizeof description, &description) == sizeof description;
}

}  // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int) {
  if (cx <= 0 || cy <= 0) return nullptr;
  std::lock_guard<std::mutex> lock(listMutex());
  auto* list = new ImageList{cx, cy, flags};
  liveLists().insert(list);
  return reinterpret_cast<HIMAGELIST>(list);
}

int ImageList_Add(HIMAGELIST handle, HBITMAP image, HBITMAP mask) {
  std::lock_guard<std::mutex> lock(listMutex());
  ImageList* list = listOf(handle);
  BITMAP description{}, maskDescription{};
  if (list == nullptr || !sizeOf(image, description) || description.bmWidth < list->cx ||
      description.bmHeight < list->cy)
    return -1;
  // The mask matters only to lists made with ILC_MASK; there it must have the image's exact size.
  if ((list->flags & ILC_MASK) && (!sizeOf(mask, maskDescription) || maskDescription.bmWidth != description.bmWidth ||
                                   maskDescription.bmHeight != description.bmHeight))
    return -1;
  const int first = list->count;
  // The bitmap is a strip of cells side by side: 70 pixels wide with cx 16 adds 4 images, and the
  // 6 pixels left over are ignored.
  list->count += description.bmWidth / list->cx;
  return first;
}

int ImageList_GetImageCount(HIMAGELIST handle) {
  std::lock_guard<std::mutex> lock(listMutex());
  ImageList* list = listOf(handle);
  return list != nullptr ? list->count : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST handle, int* cx, int* cy) {
  std::lock_guard<std::mutex> lock(listMutex());
  ImageList* list = listOf(handle);
  if (list == nullptr || cx == nullptr || cy == nullptr) return FALSE;
  *cx = list->cx;
  *cy = list->cy;
  return TRUE;
}

BOOL ImageList_Destroy(HIMAGELIST handle) {
  std::lock_guard<std::mutex> lock(listMutex());
  ImageList* list = listOf(handle);
  if (list == nullptr) return FALSE;
  liveLists().erase(list);
  delete list;
  return TRUE;
}
