// The templates of the object (147) and light (151) properties dialogs: the node list, the
// selection-set combo and "Close" on the left, one row per bound key on the right.
#pragma once

#include "foundation/dialogresource.h"
#include "renderer/nodeproperties.h"

namespace nodepropertiestemplates {

constexpr DWORD child = WS_CHILD | WS_VISIBLE;
// For controls that no code looks up, here the labels.
constexpr WORD noId = 0xFFFF;
constexpr short rowHeight = 14;
constexpr short top = 4;

// The top of a row in dialog units, counted from row 0: row 0 is at 4 and row 22 at 4 + 22 * 14 =
// 312.
constexpr short rowY(int row) { return static_cast<short>(top + row * rowHeight); }

// A control of a predefined Windows class gives the class's number first and no class name; the
// custom controls below give 0 and a name.
constexpr DialogControl label(int row, const char* text) {
  return {0x82, nullptr, text, noId, child | SS_LEFT, 132, rowY(row), 110, 10};
}
constexpr DialogControl edit(int row, WORD id) {
  return {0, "CustEdit", "", id, child | WS_TABSTOP, 246, rowY(row), 36, 10};
}
// Starts 2 units right of the edit field, which ends at 246 + 36 = 282. It has no WS_TABSTOP, so
// Tab goes past it.
constexpr DialogControl spinner(int row, WORD id) {
  return {0, "SpinnerControl", "", id, child, 284, rowY(row), 8, 10};
}
// BS_3STATE and not the automatic style: a click only notifies, and controlEvent sets the new
// state. The third state is there to be shown, not to be reached by clicking.
constexpr DialogControl checkBox(int row, const char* text, WORD id) {
  return {0x80, nullptr, text, id, child | WS_TABSTOP | BS_3STATE, 132, rowY(row), 160, 10};
}
constexpr DialogControl swatch(int row, WORD id) {
  return {0, "ColorSwatch", "", id, child | WS_TABSTOP, 246, rowY(row), 36, 10};
}

// WS_VISIBLE is not needed, because DialogBoxParam shows the dialog itself.
constexpr DWORD dialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr short width = 300;

// The node list, the combo and "Close" for a dialog of that many rows.
constexpr DialogControl nodeList(int rows) {
  // The 40 units taken off leave room for the combo: with 23 rows the list is 23 * 14 - 40 = 282
  // high and ends at 286, above the combo at 298.
  return {0x83, nullptr, "", NodePropertyTable::nodeListId,
          child | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_SORT | LBS_EXTENDEDSEL, 4, top, 120,
          static_cast<short>(rows * rowHeight - 40)};
}
// For a drop-down combo the height of 100 includes the opened list, not just the closed field.
constexpr DialogControl selectionSets(int rows) {
  return {0x85, nullptr, "", NodePropertyTable::selectionSetId,
          child | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_SORT, 4,
          rowY(rows - 2), 120, 100};
}
// One row below the last counted one. With 23 rows it spans 326 to 340, and 340 is also the
// dialog's height, rowY(24).
constexpr DialogControl closeButton(int rows) {
  return {0x80, nullptr, "Close", NodePropertyTable::closeId,
          child | WS_TABSTOP | BS_PUSHBUTTON, 4, rowY(rows), 50, 14};
}

constexpr int objectRows = 23;
constexpr const char objectTitle[] = "Kelo object properties";
// These ids reach findBinder through controlEvent, which ignores an id that no binder claims, so
// an id changed here must change in the property table too.
constexpr DialogControl objectControls[] = {
    nodeList(objectRows), selectionSets(objectRows), closeButton(objectRows),
    label(0, "Motion blur samples"), edit(0, 715), spinner(0, 717),
    checkBox(1, "Use default moblur samples", 742),
    checkBox(2, "Generate GI", 723),
    label(3, "Generate GI multiplier"), edit(3, 837), spinner(3, 840),
    checkBox(4, "Receive GI", 727),
    label(5, "Receive GI multiplier"), edit(5, 737), spinner(5, 740),
    checkBox(6, "Visible to GI", 763),
    checkBox(7, "Visible in reflections", 764),
    checkBox(8, "Visible in refractions", 765),
    label(9, "GI surface ID"), edit(9, 747), spinner(9, 751),
    checkBox(10, "Generate caustics", 761),
    checkBox(11, "Receive caustics", 766),
    label(12, "Caustics multiplier"), edit(12, 746), spinner(12, 750),
    checkBox(13, "Matte object", 876),
    label(14, "Alpha contribution"), edit(14, 777), spinner(14, 781),
    checkBox(15, "Shadows", 877),
    checkBox(16, "Affect alpha", 878),
    label(17, "Color"), swatch(17, 879),
    label(18, "Brightness"), edit(18, 798), spinner(18, 802),
    label(19, "Reflection amount"), edit(19, 810), spinner(19, 814),
    label(20, "Refraction amount"), edit(20, 820), spinner(20, 823),
    label(21, "GI amount"), edit(21, 829), spinner(21, 832),
    checkBox(22, "No GI on other mattes", 1110),
};

// More than the six rows used on the right: the count also sets the list's height, 9 * 14 - 40 =
// 86, where 6 would leave 44.
constexpr int lightRows = 9;
constexpr const char lightTitle[] = "Kelo light properties";
constexpr DialogControl lightControls[] = {
    nodeList(lightRows), selectionSets(lightRows), closeButton(lightRows),
    checkBox(0, "Generate caustics:", 761),
    label(1, "Caustics multiplier:"), edit(1, 746), spinner(1, 750),
    label(2, "Caustic subdivs:"), edit(2, 759), spinner(2, 767),
    checkBox(3, "Generate diffuse:", 799),
    label(4, "Diffuse multiplier:"), edit(4, 778), spinner(4, 782),
    label(5, "Diffuse subdivs:"), edit(5, 807), spinner(5, 811),
};

// The size is a template argument computed from the title and controls, so both calls must be
// given the same pair.
inline constexpr auto objectDialog =
    makeDialogResource<dialogTemplateWords(objectTitle, objectControls)>(
        dialogStyle, width, rowY(objectRows + 1), objectTitle, objectControls);
inline constexpr auto lightDialog =
    makeDialogResource<dialogTemplateWords(lightTitle, lightControls)>(
        dialogStyle, width, rowY(lightRows + 1), lightTitle, lightControls);

}  // namespace nodepropertiestemplates
