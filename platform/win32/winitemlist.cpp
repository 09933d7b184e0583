/*
 * Implements the item storage behind list controls, and the notice such a control sends its
 * parent. Positions are zero-based, and -1 reports a bad index or no match. Only add follows the
 * sort order; insert puts the text where it is told, even in a sorted list.
 */
#include "winitemlist.h"

#include "winmessage.h"
#include "winwindow.h"

#include <strings.h>

#include <cstring>

namespace kwin32 {

int ItemList::add(const char* text) {
  std::string value = text ? text : "";
  size_t index = items_.size();
  if (sorted_) {
    // Equal texts go after those already there: adding "apple" to "Apple", "pear" answers 1.
    index = 0;
    while (index < items_.size() && strcasecmp(items_[index].text.c_str(), value.c_str()) <= 0) ++index;
  }
  items_.insert(items_.begin() + static_cast<long>(index), Item{value});
  return static_cast<int>(index);
}

int ItemList::insert(int index, const char* text) {
  if (index == -1) index = count();
  if (index < 0 || index > count()) return -1;
  items_.insert(items_.begin() + index, Item{text ? text : ""});
  return index;
}

int ItemList::remove(int index) {
  if (!valid(index)) return -1;
  items_.erase(items_.begin() + index);
  return count();
}

int ItemList::find(int start, const char* text, bool exact) const {
  if (text == nullptr) return -1;
  size_t length = std::strlen(text);
  for (int step = 1; step <= count(); ++step) {
    // Tests the item at start last: with 3 items and start 1 it visits 2, 0, 1, and start -1
    // begins at 0. An empty list never enters the loop, so count() is not zero here.
    int index = ((start < 0 ? -1 : start) + step) % count();
    const std::string& candidate = items_[static_cast<size_t>(index)].text;
    bool match = exact ? strcasecmp(candidate.c_str(), text) == 0 : strncasecmp(candidate.c_str(), text, length) == 0;
    if (match) return index;
  }
  return -1;
}

LRESULT ItemList::copyText(int index, LPARAM buffer) const {
  if (!valid(index) || buffer == 0) return -1;
  const std::string& text = items_[static_cast<size_t>(index)].text;
  // The terminator is copied too: "abc" takes 4 bytes of the buffer, while the answer is 3.
  std::memcpy(reinterpret_cast<char*>(buffer), text.c_str(), text.size() + 1);
  return static_cast<LRESULT>(text.size());
}

void notifyParent(HWND control, WORD code) {
  HWND parent = GetParent(control);
  if (parent == nullptr) return;
  SendMessageA(parent, WM_COMMAND, MAKELONG(GetDlgCtrlID(control), code), reinterpret_cast<LPARAM>(control));
}

}  // namespace kwin32
