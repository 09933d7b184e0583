// Writes dialog templates field by field, little-endian, as a resource compiler lays them out:
// the classic or the extended format, items by class atom or by name. For tests.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kwin32::testing {

struct TemplateItem {
  DWORD style;
  short x, y, cx, cy;
  WORD id;
  WORD atom;              // 0: by name
  std::string className;  // when atom is 0
  std::string text;
};

class TemplateWriter {
 public:
  void word(WORD value) {
    bytes.push_back(static_cast<BYTE>(value));
    bytes.push_back(static_cast<BYTE>(value >> 8));
  }
  void dword(DWORD value) {
    word(static_cast<WORD>(value));
    word(static_cast<WORD>(value >> 16));
  }
  void text(const std::string& value) {
    for (char c : value) word(static_cast<unsigned char>(c));
    word(0);
  }
  void ordinal(WORD value) {
    word(0xFFFF);
    word(value);
  }
  void align() {
    while (bytes.size() % 4) bytes.push_back(0);
  }
  std::vector<BYTE> bytes;
};

// A dialog of 200 x 80 units with the 8-point "MS Shell Dlg" font.
inline std::vector<BYTE> writeTemplate(bool extended, const std::string& title, const std::vector<TemplateItem>& items,
                                       DWORD style = WS_POPUP | DS_SETFONT | DS_MODALFRAME) {
  TemplateWriter out;
  if (extended) {
    out.word(1);
    out.word(0xFFFF);
    out.dword(0);
    out.dword(0);
    out.dword(style);
  } else {
    out.dword(style);
    out.dword(0);
  }
  out.word(static_cast<WORD>(items.size()));
  for (short v : {short(0), short(0), short(200), short(80)}) out.word(static_cast<WORD>(v));
  out.word(0);
  out.word(0);
  out.text(title);
  out.word(8);
  if (extended) {
    out.word(400);
    out.bytes.push_back(0);
    out.bytes.push_back(1);
  }
  out.text("MS Shell Dlg");
  for (const TemplateItem& item : items) {
    out.align();
    if (extended) {
      out.dword(0);
      out.dword(0);
      out.dword(item.style);
    } else {
      out.dword(item.style);
      out.dword(0);
    }
    for (short v : {item.x, item.y, item.cx, item.cy}) out.word(static_cast<WORD>(v));
    if (extended) out.dword(item.id);
    else out.word(item.id);
    if (item.atom) out.ordinal(item.atom);
    else out.text(item.className);
    out.text(item.text);
    out.word(0);
  }
  return out.bytes;
}

// The template in a global memory block (which bounds its reading); the caller frees it.
inline HGLOBAL templateBlock(const std::vector<BYTE>& bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, bytes.size());
  std::copy(bytes.begin(), bytes.end(), static_cast<BYTE*>(block));
  return block;
}

}  // namespace kwin32::testing
