// Dialog templates built at compile time, so a module's resource table can hold them as
// constant data: the classic template format with UTF-16 texts, with a font (DS_SETFONT) when
// one is given.
#pragma once

#include <windows.h>

#include <cstddef>

struct DialogControl {
  // A standard class by atom (0x80 button, 0x81 edit, 0x82 static, 0x83 list box, 0x85 combo
  // box), or 0 and a class name.
  WORD classAtom;
  const char* className;
  const char* text;
  WORD id;
  DWORD style;
  short x, y, cx, cy;
};

namespace dialogresource {

constexpr size_t textWords(const char* text) {
  size_t n = 1;
  while (*text++ != 0) n++;
  return n;
}

constexpr size_t controlWords(const DialogControl& control) {
  size_t n = 9;  // style, extended style, rectangle, id
  n += control.classAtom != 0 ? 2 : textWords(control.className);
  n += textWords(control.text);
  return n + 1;  // no creation data
}

}  // namespace dialogresource

// The font of a template: its point size and face name; a null face gives a template without
// a font.
struct DialogFont {
  WORD pointSize;
  const char* face;
};

// The size in WORDs of the template of these controls.
template <size_t N>
constexpr size_t dialogTemplateWords(const char* title, const DialogControl (&controls)[N],
                                     DialogFont font = {0, nullptr}) {
  size_t n = 9 + 1 + 1 + dialogresource::textWords(title);  // header, menu, class, title
  if (font.face != nullptr) n += 1 + dialogresource::textWords(font.face);
  for (const DialogControl& control : controls) {
    n += n % 2;  // each control starts on a DWORD
    n += dialogresource::controlWords(control);
  }
  return n;
}

template <size_t Words>
struct DialogResource {
  alignas(4) WORD words[Words];
};

// With a font, DS_SETFONT is added to style.
template <size_t Words, size_t N>
constexpr DialogResource<Words> makeDialogResource(DWORD style, short cx, short cy,
                                                   const char* title,
                                                   const DialogControl (&controls)[N],
                                                   DialogFont font = {0, nullptr}) {
  DialogResource<Words> resource{};
  size_t at = 0;
  auto put = [&](WORD word) { resource.words[at++] = word; };
  auto putDword = [&](DWORD value) {
    put(static_cast<WORD>(value & 0xFFFF));
    put(static_cast<WORD>(value >> 16));
  };
  auto putText = [&](const char* text) {
    while (*text != 0) put(static_cast<WORD>(static_cast<unsigned char>(*text++)));
    put(0);
  };
  putDword(font.face != nullptr ? style | DS_SETFONT : style);
  putDword(0);
  put(static_cast<WORD>(N));
  put(0);
  put(0);
  put(static_cast<WORD>(cx));
  put(static_cast<WORD>(cy));
  put(0);  // no menu
  put(0);  // the dialog class
  putText(title);
  if (font.face != nullptr) {
    put(font.pointSize);
    putText(font.face);
  }
  for (const DialogControl& control : controls) {
    if (at % 2 != 0) put(0);
    putDword(control.style);
    putDword(0);
    put(static_cast<WORD>(control.x));
    put(static_cast<WORD>(control.y));
    put(static_cast<WORD>(control.cx));
    put(static_cast<WORD>(control.cy));
    put(control.id);
    if (control.classAtom != 0) {
      put(0xFFFF);
      put(control.classAtom);
    } else {
      putText(control.className);
    }
    putText(control.text);
    put(0);
  }
  return resource;
}
