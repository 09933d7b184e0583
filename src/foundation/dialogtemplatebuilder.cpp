/*
 * Collects a dialog's header values and items, then serialises them as an extended dialog
 * template. begin resets the layout state and the table, so it comes before a dialog's addItem
 * calls; each of those appends one item and may move bottom down. build writes header, font and
 * items through a memory stream and copies the bytes into one block.
 */
#include "foundation/dialogtemplatebuilder.h"

#include "foundation/blockmemorystream.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int maxText = 512;

void copyText(char* target, const char* source, size_t capacity) {
  if (source == nullptr) source = "";
  size_t length = std::min(std::strlen(source), capacity - 1);
  std::memcpy(target, source, length);
  target[length] = '\0';
}

WORD atomOf(int kind) {
  // Indexed by Kind, so the order must follow the enum: static, button, edit, list box, combo box.
  static const WORD atoms[] = {0x0082, 0x0080, 0x0081, 0x0083, 0x0085};
  return kind >= 0 && kind < 5 ? atoms[kind] : 0;
}

// Little-endian fields, the templates' byte order, onto the stream.
class TemplateStream {
 public:
  explicit TemplateStream(BlockMemoryStream& stream) : stream(stream) {}
  void word(WORD value) {
    BYTE bytes[2] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8)};
    put(bytes, 2);
  }
  void dword(DWORD value) {
    word(static_cast<WORD>(value));
    word(static_cast<WORD>(value >> 16));
  }
  void byte(BYTE value) { put(&value, 1); }
  // The text converted from the system code page with its terminator; a text that does not
  // convert is the terminator alone.
  void text(const char* value) {
    WCHAR wide[maxText];
    int written = value && *value ? MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, value, -1, wide, maxText) : 0;
    // written counts the terminator, so the loop stops one short of it and the zero word below
    // supplies it in every case.
    for (int i = 0; i + 1 < written; ++i) word(static_cast<WORD>(wide[i]));
    word(0);
  }
  // Pads with zero bytes to a multiple of boundary: at offset 30, align(4) writes two.
  void align(int boundary) {
    while (stream.tell() % boundary != 0) byte(0);
  }

 private:
  void put(const void* data, int length) {
    int done = 0;
    stream.write(data, length, &done);
  }
  BlockMemoryStream& stream;
};

}  // namespace

void DialogTemplateBuilder::begin(const char* title, short x, short y, short cx, short cy, DWORD style, DWORD exStyle,
                                  WORD word) {
  this->style = style;
  this->exStyle = exStyle;
  this->x = x;
  this->y = y;
  this->cx = cx;
  this->cy = cy;
  unusedWord = word;
  copyText(this->title, title, sizeof this->title);
  items.freeMem();
  bottom = 5;
  nextId = 1001;
}

int DialogTemplateBuilder::addItem(int kind, const char* text, DWORD style, const char* className, short x, short y,
                                   short cx, short cy, short advance) {
  Item item{};
  item.style = style;
  item.x = x;
  item.y = y == -1 ? static_cast<short>(bottom) : y;
  item.cx = cx;
  item.cy = cy;
  item.classAtom = atomOf(kind);
  copyText(item.text, text, sizeof item.text);
  copyText(item.className, className, sizeof item.className);
  item.id = static_cast<WORD>(nextId++);
  items.append(item);
  // An item at y 5 with cy 12 and advance -1 moves bottom to 19; max keeps an item placed higher
  // up from pulling it back.
  bottom = std::max(bottom, item.y + (advance == -1 ? cy : advance) + 2);
  return items.count - 1;
}

DLGTEMPLATE* DialogTemplateBuilder::build(bool autoHeight, short minHeight) {
  if (autoHeight) cy = static_cast<short>(std::max(bottom + 5, static_cast<int>(minHeight)));
  BlockMemoryStream stream;
  stream.open();
  TemplateStream out(stream);
  // Version 1 and the 0xFFFF signature mark the extended format; a classic template starts with
  // its style instead.
  out.word(1);
  out.word(0xFFFF);
  out.dword(0);
  out.dword(exStyle);
  // DS_SETFONT announces the size, weight, italic flag, character set and face name written after
  // the title; without it they would be read as item data.
  out.dword(style | DS_SETFONT);
  out.word(static_cast<WORD>(items.count));
  for (short value : {x, y, cx, cy}) out.word(static_cast<WORD>(value));
  out.word(0);
  out.word(0);
  out.text(title);
  out.word(8);
  out.word(400);
  out.byte(0);
  out.byte(1);
  out.text("MS Shell Dlg");
  for (int i = 0; i < items.count; ++i) {
    const Item& item = items[i];
    out.align(4);
    out.dword(0);
    out.dword(item.exStyle);
    out.dword(item.style);
    for (short value : {item.x, item.y, item.cx, item.cy}) out.word(static_cast<WORD>(value));
    out.word(item.id);
    // The fields since the last DWORD boundary take 22 bytes, so this adds two zero bytes, which
    // form the upper half of the format's 32-bit id.
    out.align(4);
    if (item.className[0] != '\0') {
      out.text(item.className);
    } else {
      out.word(0xFFFF);
      out.word(item.classAtom);
    }
    out.align(2);
    out.text(item.text);
    out.align(2);
    out.word(0);
  }
  int size = static_cast<int>(stream.getSize());
  char* block = new char[static_cast<size_t>(size)];
  int done = 0;
  stream.seek(0);
  stream.read(block, size, &done);
  return reinterpret_cast<DLGTEMPLATE*>(block);
}
