// The template of the shadow type's rollout (dialog 122): the area-shadow switch and shape, the
// three sizes, subdivisions and bias, and the transparent and smooth-surface switches. The
// "Cylinder" button and the spinner beside it have no parameter and do nothing.
#pragma once

#include "foundation/dialogresource.h"

namespace keloshadowdialog {

constexpr DWORD child = WS_CHILD | WS_VISIBLE;
constexpr WORD noId = 0xFFFF;
constexpr short rowHeight = 13;

constexpr short rowY(int row) { return static_cast<short>(4 + row * rowHeight); }

constexpr DialogControl checkBox(int row, const char* text, WORD id) {
  return {0x80, nullptr, text, id, child | WS_TABSTOP | BS_AUTOCHECKBOX, 6, rowY(row), 140, 10};
}
constexpr DialogControl radio(int row, short x, const char* text, WORD id, DWORD group) {
  return {0x80, nullptr, text, id, static_cast<DWORD>(child | WS_TABSTOP | BS_AUTORADIOBUTTON | group), x, rowY(row), 44, 10};
}
constexpr DialogControl label(int row, const char* text) {
  return {0x82, nullptr, text, noId, child | SS_LEFT, 6, rowY(row), 60, 10};
}
constexpr DialogControl edit(int row, WORD id) {
  return {0, "CustEdit", "", id, child | WS_TABSTOP, 70, rowY(row), 50, 10};
}
constexpr DialogControl spinner(int row, WORD id) {
  return {0, "SpinnerControl", "", id, child, 121, rowY(row), 8, 10};
}

constexpr char title[] = "";
constexpr DialogControl controls[] = {
    checkBox(0, "Area shadow", 356),
    radio(1, 6, "Box", 508, static_cast<DWORD>(WS_GROUP)),
    radio(1, 52, "Sphere", 511, 0),
    {0x80, nullptr, "Cylinder", 388, child | WS_TABSTOP | BS_PUSHBUTTON, 98, rowY(1), 44, 10},
    label(2, "U size:"), edit(2, 887), spinner(2, 896),
    label(3, "V size:"), edit(3, 889), spinner(3, 898),
    label(4, "W size:"), edit(4, 890), spinner(4, 899),
    edit(5, 891), spinner(5, 900),
    label(6, "Subdivs:"), edit(6, 892), spinner(6, 901),
    label(7, "Bias:"), edit(7, 894), spinner(7, 903),
    checkBox(8, "Transparent shadows", 570),
    checkBox(9, "Smooth surface shadows", 1068),
};

constexpr auto dialog = makeDialogResource<dialogTemplateWords(title, controls)>(
    WS_CHILD | WS_VISIBLE, 150, rowY(10), title, controls);

}  // namespace keloshadowdialog
