// Assembles an extended dialog template in memory from a header and a list of items, for
// rollouts that have no dialog resource of their own.
#pragma once

#include "sobrane/table.h"

#include <windows.h>

class DialogTemplateBuilder {
 public:
  // Item kinds; each of the first five names a predefined window class by atom, any other kind
  // relies on the item's class name.
  enum Kind { kindStatic = 0, kindButton = 1, kindEdit = 2, kindListBox = 3, kindComboBox = 4, kindCustom = 5 };

  struct Item {
    DWORD style;
    DWORD exStyle;
    short x, y, cx, cy;
    WORD classAtom;
    char text[512];
    // When not empty it wins over classAtom.
    char className[128];
    WORD id;
  };

  // Stores the header values and the title (cut to 511 characters; null is empty), empties the
  // item table; the next row goes at 5 and the next item id is 1001.
  void begin(const char* title, short x, short y, short cx, short cy, DWORD style, DWORD exStyle, WORD word);
  // Adds an item and answers its index. A y of -1 places it at the current bottom; a null text is
  // empty; the class name is cut to 127 characters. The bottom becomes at least
  // y + (advance, or cy when advance is -1) + 2.
  int addItem(int kind, const char* text, DWORD style, const char* className, short x, short y, short cx, short cy,
              short advance);
  // Item index as addItem answered it, for callers that set its id.
  Item& item(int index) { return items[index]; }
  int itemCount() const { return items.count; }
  int getBottom() const { return bottom; }
  // A new template in one block from operator new[] that the caller frees with delete[]. With
  // autoHeight the dialog's height becomes max(bottom + 5, minHeight).
  DLGTEMPLATE* build(bool autoHeight, short minHeight);
  // Frees the item table.
  void clear() { items.freeMem(); }

 private:
  int bottom = 5;
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  WORD unusedWord = 0;
  char title[512] = {};
  KUtils::Table<Item, 100> items;
  int nextId = 1001;
};
