// The template of the area light's rollout (dialog 136): the general switches and the include/
// exclude button, intensity and units, the sizes whose labels follow the light's type, the
// options, sampling, and the dome's texture and photon-emission radii. The "Normalize intensity"
// check box has no parameter.
#pragma once

#include "foundation/dialogresource.h"

namespace kelolightdialog {

// Lays out the rollout at compile time. Small constexpr helpers turn a row number, a text and an
// id into one control each, the array collects them from top to bottom, and the last declaration
// packs title and array into the words of a dialog template. Rows are the shared coordinate:
// controls given the same row line up, so moving a line means changing its row in each control on
// it and in the group box around it.
constexpr int dialogId = 136;
constexpr WORD excludeButton = 1370;
// The size labels, relabelled per type.
constexpr WORD uSizeLabel = 20300;
constexpr WORD vSizeLabel = 20301;
constexpr WORD wSizeLabel = 20302;
// The dome's labels and group boxes.
constexpr WORD resolutionLabel = 20304;
constexpr WORD emitRadiusLabel = 20305;
constexpr WORD targetRadiusLabel = 20306;
constexpr WORD unitsLabel = 20309;
constexpr WORD photonGroup = 20315;
constexpr WORD textureGroup = 20316;
constexpr WORD domeGroup = 1089;

constexpr DWORD child = WS_CHILD | WS_VISIBLE;
// For group boxes and labels whose text stays fixed. Many controls share this value, so code that
// must find a single control has to give it an id of its own.
constexpr WORD noId = 0xFFFF;
constexpr short rowHeight = 13;

// Row 0 starts at 10 and each further row 13 lower, so row 2 is at 36.
constexpr short rowY(int row) { return static_cast<short>(10 + row * rowHeight); }

// The frame starts 9 above its first row to leave room for the caption. With 3 rows from row 0 it
// runs from 1 to 51, and the next group, at row 4, starts at 53; this is why one row is skipped
// between groups.
constexpr DialogControl group(int row, int rows, const char* text, WORD id = noId) {
  return {0x80, nullptr, text, id, child | BS_GROUPBOX, 2, static_cast<short>(rowY(row) - 9),
          104, static_cast<short>(rows * rowHeight + 11)};
}
constexpr DialogControl checkBox(int row, const char* text, WORD id) {
  return {0x80, nullptr, text, id, child | WS_TABSTOP | BS_AUTOCHECKBOX, 6, rowY(row), 96, 10};
}
constexpr DialogControl label(int row, const char* text, WORD id = noId) {
  return {0x82, nullptr, text, id, child | SS_LEFT, 6, rowY(row), 44, 10};
}
constexpr DialogControl edit(int row, WORD id) {
  return {0, "CustEdit", "", id, child | WS_TABSTOP, 52, rowY(row), 40, 10};
}
// Starts at 93, one unit right of the edit field that spans 52 to 92, so an edit and a spinner on
// the same row read as one control.
constexpr DialogControl spinner(int row, WORD id) {
  return {0, "SpinnerControl", "", id, child, 93, rowY(row), 8, 10};
}
// The height of 60 covers the dropped list as well as the closed box, so it may overlap the rows
// below.
constexpr DialogControl combo(int row, WORD id) {
  return {0x85, nullptr, "", id, child | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 52, rowY(row), 50, 60};
}

constexpr char title[] = "";
constexpr DialogControl controls[] = {
    group(0, 3, "General"),
    checkBox(0, "On", 501),
    label(1, "Type:"), combo(1, 20290),
    {0x80, nullptr, "Exclude", excludeButton, child | WS_TABSTOP | BS_PUSHBUTTON, 52, rowY(2), 50, 11},
    group(4, 3, "Intensity"),
    label(4, "Units:", unitsLabel), combo(4, 20308),
    label(5, "Color:"), {0, "ColorSwatch", "", 523, child | WS_TABSTOP, 52, rowY(5), 36, 10},
    label(6, "Multiplier:"), edit(6, 893), spinner(6, 902),
    group(8, 3, "Size"),
    label(8, "U size:", uSizeLabel), edit(8, 887), spinner(8, 896),
    label(9, "V size:", vSizeLabel), edit(9, 889), spinner(9, 898),
    label(10, "W size:", wSizeLabel), edit(10, 890), spinner(10, 899),
    group(12, 11, "Options"),
    checkBox(12, "Double-sided", 514),
    checkBox(13, "Invisible", 516),
    checkBox(14, "Ignore light normals", 528),
    checkBox(15, "No decay", 534),
    checkBox(16, "Skylight portal", 1006),
    checkBox(17, "Store with irradiance map", 539),
    checkBox(18, "Smooth surface shadows", 1067),
    checkBox(19, "Affect diffuse", 540),
    checkBox(20, "Affect specular", 541),
    checkBox(21, "Affect reflections", 542),
    checkBox(22, "Normalize intensity", 531),
    group(24, 3, "Sampling"),
    label(24, "Subdivs:"), edit(24, 891), spinner(24, 900),
    label(25, "Shadow bias:"), edit(25, 895), spinner(25, 904),
    label(26, "Cutoff:"), edit(26, 905), spinner(26, 906),
    group(28, 7, "Dome light options", domeGroup),
    checkBox(28, "Spherical (full dome)", 20314),
    group(29, 2, "Texture:", textureGroup),
    checkBox(29, "Use texture", 1128),
    {0, "CustButton", "None", 20303, child | WS_TABSTOP, 52, rowY(29), 50, 10},
    label(30, "Resolution:", resolutionLabel), edit(30, 892), spinner(30, 901),
    group(32, 2, "Photon emission:", photonGroup),
    label(32, "Target radius:", targetRadiusLabel), edit(32, 894), spinner(32, 903),
    label(33, "Emit radius:", emitRadiusLabel), edit(33, 888), spinner(33, 897),
};

// The word count is a template argument computed from the same title and controls, so both must
// stay constexpr; an added control resizes the template by itself. The height is given by hand as
// rowY(35) = 465 and has to grow with new rows.
constexpr auto dialog = makeDialogResource<dialogTemplateWords(title, controls)>(
    WS_CHILD | WS_VISIBLE, 108, rowY(35), title, controls);

}  // namespace kelolightdialog
