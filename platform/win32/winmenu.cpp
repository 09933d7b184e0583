/*
 * Stores menus as lists of items in a table keyed by handle; a submenu item holds the handle of
 * another entry in the same table. One mutex guards the table. The lookup and destroy helpers
 * expect it to be held already, and since it is not recursive they must not lock it again.
 */
#include "winmenu.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct MenuItem {
  UINT_PTR id;
  HMENU submenu;  // null for a command
  std::string text;
};

std::mutex& menuMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::map<HMENU, std::vector<MenuItem>>& menus() {
  static auto* table = new std::map<HMENU, std::vector<MenuItem>>;
  return *table;
}

HMENU newMenu() {
  static ULONG_PTR next = 0x50000;
  std::lock_guard<std::mutex> lock(menuMutex());
  auto menu = reinterpret_cast<HMENU>(next++);
  // Indexing alone creates the empty item list that makes the handle known to the other calls.
  menus()[menu];
  return menu;
}

// The pointer goes into the menu's vector, so it is good only while menuMutex() stays held.
const MenuItem* itemAt(HMENU menu, int position) {
  auto it = menus().find(menu);
  if (it == menus().end() || position < 0 || position >= static_cast<int>(it->second.size())) return nullptr;
  return &it->second[static_cast<size_t>(position)];
}

const MenuItem* itemByCommand(HMENU menu, UINT id) {
  auto it = menus().find(menu);
  if (it == menus().end()) return nullptr;
  for (const MenuItem& item : it->second) {
    // Searches depth first in item order, so a match inside an earlier submenu wins over a later
    // item of this menu. Submenu items never match themselves.
    if (item.submenu == nullptr && item.id == id) return &item;
    if (item.submenu)
      if (const MenuItem* found = itemByCommand(item.submenu, id)) return found;
  }
  return nullptr;
}

void destroyLocked(HMENU menu) {
  auto it = menus().find(menu);
  if (it == menus().end()) return;
  // The items are moved out and the entry erased before the recursion, so a menu reached a second
  // time is no longer found and the recursion ends.
  std::vector<MenuItem> items = std::move(it->second);
  menus().erase(it);
  for (const MenuItem& item : items)
    if (item.submenu) destroyLocked(item.submenu);
}

}  // namespace

HMENU CreateMenu() { return newMenu(); }

HMENU CreatePopupMenu() { return newMenu(); }

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text) {
  std::lock_guard<std::mutex> lock(menuMutex());
  auto it = menus().find(menu);
  if (it == menus().end()) return FALSE;
  const bool popup = (flags & MF_POPUP) != 0;
  // With MF_POPUP, id carries a handle, not a command, so the item keeps id 0. The handle is not
  // checked against the table.
  it->second.push_back(MenuItem{popup ? 0 : id, popup ? reinterpret_cast<HMENU>(id) : nullptr, text ? text : ""});
  return TRUE;
}

BOOL DestroyMenu(HMENU menu) {
  std::lock_guard<std::mutex> lock(menuMutex());
  if (menus().find(menu) == menus().end()) return FALSE;
  destroyLocked(menu);
  return TRUE;
}

int GetMenuStringA(HMENU menu, UINT id, LPSTR buffer, int bufferMax, UINT flags) {
  std::lock_guard<std::mutex> lock(menuMutex());
  const MenuItem* item =
      (flags & MF_BYPOSITION) ? itemAt(menu, static_cast<int>(id)) : itemByCommand(menu, id);
  if (item == nullptr || buffer == nullptr || bufferMax < 1) return 0;
  // One byte is kept for the terminator: "Open" with bufferMax 3 gives "Op" and answers 2.
  const size_t count = std::min(item->text.size(), static_cast<size_t>(bufferMax - 1));
  std::memcpy(buffer, item->text.data(), count);
  buffer[count] = '\0';
  return static_cast<int>(count);
}
