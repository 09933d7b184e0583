// The items of a list box or a combo box's list: texts with item data and selection marks,
// kept sorted (without case, as the platform compares) when the control sorts. Internal.
#pragma once

#include "wintypes.h"

#include <string>
#include <vector>

namespace kwin32 {

class ItemList {
 public:
  struct Item {
    std::string text;
    LONG_PTR data = 0;
    bool selected = false;
  };

  explicit ItemList(bool sorted) : sorted_(sorted) {}
  // Appends, or inserts in order when sorted; answers the index.
  int add(const char* text);
  // Inserts at index (-1: the end); -1 when index is past the end.
  int insert(int index, const char* text);
  // Answers the count left, or -1 for a bad index.
  int remove(int index);
  void clear() { items_.clear(); }
  int count() const { return static_cast<int>(items_.size()); }
  bool valid(int index) const { return index >= 0 && index < count(); }
  Item& at(int index) { return items_[static_cast<size_t>(index)]; }
  // The first item from after start (wrapping) whose text begins with (exact: equals) text,
  // without case; -1 when none.
  int find(int start, const char* text, bool exact) const;
  // Copies an item's text to buffer (unchecked size, as the platform); -1 for a bad index.
  LRESULT copyText(int index, LPARAM buffer) const;

 private:
  bool sorted_;
  std::vector<Item> items_;
};

// Sends WM_COMMAND with the control's id and code to the control's parent.
void notifyParent(HWND control, WORD code);

}  // namespace kwin32
