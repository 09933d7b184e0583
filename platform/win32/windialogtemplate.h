// The reader of dialog templates (windialog.h): a template's bytes to its dialog and items.
// Not part of <windows.h>; tests use it to check templates byte by byte.
#pragma once

#include "wintypes.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kwin32 {

struct DialogItem {
  DWORD helpId = 0;
  DWORD exStyle = 0;
  DWORD style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  DWORD id = 0;
  // The class name; for a class given by atom, the standard class's name ("Button", "Edit",
  // "Static", "ListBox", "ScrollBar", "ComboBox") and the atom in classAtom.
  std::string className;
  WORD classAtom = 0;
  // Text; a text given by ordinal (a resource id) leaves text empty and sets textOrdinal.
  std::string text;
  WORD textOrdinal = 0;
};

struct DialogTemplate {
  bool extended = false;
  DWORD helpId = 0;
  DWORD exStyle = 0;
  DWORD style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  std::string menu;
  std::string className;  // empty: the standard dialog class
  std::string title;
  // Only with DS_SETFONT.
  WORD pointSize = 0;
  WORD weight = 0;
  BYTE italic = 0;
  BYTE charSet = 0;
  std::string face;
  std::vector<DialogItem> items;
};

// Reads size bytes at data; false when the template is truncated, a text or count runs past
// its end, or a standard-class atom is unknown. UTF-16 texts become one byte per character
// (characters above 0xFF as '?').
bool parseDialogTemplate(const void* data, size_t size, DialogTemplate& result);

}  // namespace kwin32
