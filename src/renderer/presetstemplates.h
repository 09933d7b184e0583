// The templates of the "Kelo presets" dialog (the presets file with its "..." chooser, the
// presets in it, the roll-ups to load or save, and the buttons) and of the "Choose a Kelo presets
// file" dialog (a file name with OK and Cancel).
#pragma once

#include "foundation/dialogresource.h"

namespace presetstemplates {

constexpr WORD presetsDialogId = 1050;
constexpr WORD presetsFileDialogId = 1051;

constexpr WORD pathId = 1201;
constexpr WORD chooseId = 1202;
constexpr WORD namesId = 1203;
constexpr WORD rollupsId = 1204;
constexpr WORD loadId = 1205;
constexpr WORD saveId = 1206;
constexpr WORD defaultId = 1207;
// Esc and the caption's close box send IDCANCEL, so sharing that value lets them end the dialog
// just as the button does.
constexpr WORD closeId = IDCANCEL;
constexpr WORD fileNameId = 1210;

constexpr DWORD child = WS_CHILD | WS_VISIBLE;
// For labels that the dialog procedures never address.
constexpr WORD noId = 0xFFFF;
constexpr DWORD dialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr DialogFont font{8, "MS Sans Serif"};

// Positions and sizes are in dialog units, which scale with the dialog font, so another font
// resizes the whole layout.
constexpr DialogControl label(const char* text, short x, short y, short cx) {
  return {0x82, nullptr, text, noId, child | SS_LEFT, x, y, cx, 8};
}
constexpr DialogControl button(const char* text, WORD id, short x, short y, short cx) {
  return {0x80, nullptr, text, id, child | WS_TABSTOP | BS_PUSHBUTTON, x, y, cx, 14};
}

constexpr const char presetsTitle[] = "Kelo presets";
// The order here is also the tab order. CBS_SIMPLE keeps the name list open below an editable
// field and makes the combo box send CBN_DBLCLK, which loading by double click relies on.
// LBS_EXTENDEDSEL allows several roll-ups to be selected. There is no default button, so Enter in
// the names field sends IDOK, which presetsDialogProc ignores.
constexpr DialogControl presetsControls[] = {
    label("Presets file:", 6, 7, 46),
    {0x82, nullptr, "", pathId, child | SS_LEFTNOWORDWRAP, 54, 7, 178, 8},
    button("...", chooseId, 236, 4, 18),
    label("Presets in file:", 6, 22, 120),
    {0x85, nullptr, "", namesId, child | WS_TABSTOP | WS_VSCROLL | CBS_SIMPLE | CBS_SORT, 6, 32,
     120, 130},
    label("Available roll-ups:", 134, 22, 120),
    {0x83, nullptr, "", rollupsId, child | WS_TABSTOP | WS_VSCROLL | WS_BORDER | LBS_EXTENDEDSEL | LBS_NOINTEGRALHEIGHT,
     134, 32, 120, 130},
    button("Load", loadId, 6, 168, 40),
    button("Save", saveId, 50, 168, 40),
    button("Default", defaultId, 94, 168, 40),
    button("Close", closeId, 214, 168, 40),
};

constexpr const char presetsFileTitle[] = "Choose a Kelo presets file";
// OK is the default button, so Enter in the field confirms the name; ES_AUTOHSCROLL admits paths
// wider than the field.
constexpr DialogControl presetsFileControls[] = {
    label("File name:", 6, 8, 40),
    {0x81, nullptr, "", fileNameId, child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 48, 6, 206, 12},
    {0x80, nullptr, "OK", IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 154, 24, 48, 14},
    button("Cancel", IDCANCEL, 206, 24, 48),
};

// The word count is a template argument and must be known at compile time; title, controls and
// font therefore appear twice and have to match.
inline constexpr auto presetsDialog = makeDialogResource<dialogTemplateWords(presetsTitle, presetsControls, font)>(
    dialogStyle, 260, 188, presetsTitle, presetsControls, font);
inline constexpr auto presetsFileDialog =
    makeDialogResource<dialogTemplateWords(presetsFileTitle, presetsFileControls, font)>(
        dialogStyle, 260, 44, presetsFileTitle, presetsFileControls, font);

}  // namespace presetstemplates
