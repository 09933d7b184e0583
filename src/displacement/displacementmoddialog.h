// The rollout template of the displacement modifier (dialog 182): the type, the common
// parameters, and one group each for 2D mapping and for 3D mapping and subdivision.
#pragma once

#include "foundation/dialogresource.h"

namespace displacementmoddialog {

constexpr int templateId = 182;

// Controls that the rollout enables, shows and hides apart from the parameters' own.
enum ControlId : WORD {
  group3d = 1072,
  group2d = 1073,
  resolutionLabel = 1079,
  maxSubdivsLabel = 1081,
  minSubdivsLabel = 1083,
  edgeLengthLabel = 1085,
  waterLevelLabel = 1086,
  shiftLabel = 1087,
  texmapLabel = 1088,
  texmapChannelLabel = 1089,
  edgeThreshLabel = 1091,
  filterBlurLabel = 1092,
  precisionLabel = 1403,
  pixelsLabel = 1404,
  texmapButton = 866,
};

// Part of the style of each control the helpers below build, and of the texmap button, which is
// written out by hand.
constexpr DWORD child = WS_CHILD | WS_VISIBLE;
// Shared by the frames and the label that need no lookup of their own. Several controls carry it,
// so it can't be used to find one of them; a control that code must enable or hide needs its own
// id in ControlId.
constexpr WORD noId = 0xFFFF;

// 0x80 is the dialog template's predefined code for the button class, and a group box is a button
// style. At x 2 and 104 wide, the frame leaves a margin of 2 units on both sides of the 108-unit
// dialog.
constexpr DialogControl group(const char* text, WORD id, short y, short cy) {
  return {0x80, nullptr, text, id, child | BS_GROUPBOX, 2, y, 104, cy};
}
// 0x82 is the predefined code for the static text class. The default width ends a label at x 8 +
// 44 = 52, just short of the edit fields at 54; a label with something closer to its right must
// pass a smaller cx, as "Texmap" does.
constexpr DialogControl label(const char* text, WORD id, short x, short y, short cx = 44) {
  return {0x82, nullptr, text, id, child | SS_LEFT, x, y, cx, 8};
}
// Class code 0 makes the name count instead: CustEdit is a 3ds Max custom control class, which has
// to be registered before the dialog is created.
constexpr DialogControl edit(WORD id, short x, short y) {
  return {0, "CustEdit", "", id, child | WS_TABSTOP, x, y, 36, 10};
}
// Takes the x of the edit field it belongs to, not its own: the field is 36 wide, so +37 leaves a
// gap of 1 unit, and x 54 puts the spinner at 91 to 98. Without WS_TABSTOP the Tab key passes over
// it.
constexpr DialogControl spinner(WORD id, short x, short y) {
  return {0, "SpinnerControl", "", id, child, static_cast<short>(x + 37), y, 7, 10};
}
constexpr DialogControl checkBox(const char* text, WORD id, short y) {
  return {0x80, nullptr, text, id, child | WS_TABSTOP | BS_AUTOCHECKBOX, 8, y, 92, 10};
}
// extra lets the first button of a set carry WS_GROUP, which starts the group in which automatic
// radio buttons clear one another.
constexpr DialogControl radio(const char* text, WORD id, short y, DWORD extra = 0) {
  return {0x80, nullptr, text, id, static_cast<DWORD>(child | WS_TABSTOP | BS_AUTORADIOBUTTON | extra), 8, y, 92, 10};
}

constexpr const char title[] = "Parameters";
// Array order is also tab order, and it keeps the three type buttons together behind the one with
// WS_GROUP. Positions are absolute: the frames span y 2-44, 46-168, 170-226 and 228-342, so a row
// added to one group means moving everything below it and raising the dialog height of 344.
constexpr DialogControl controls[] = {
    group("Type", noId, 2, 42),
    radio("2D mapping (landscape)", 1069, 11, WS_GROUP),
    radio("3D mapping", 1070, 21),
    radio("Subdivision", 1071, 31),

    group("Common params", noId, 46, 122),
    label("Amount", noId, 8, 57), edit(222, 54, 56), spinner(239, 54, 56),
    label("Shift", shiftLabel, 8, 69), edit(274, 54, 68), spinner(280, 54, 68),
    label("Water level", waterLevelLabel, 8, 81), edit(304, 54, 80), spinner(310, 54, 80),
    checkBox("Use water level", 871, 92),
    label("Texmap", texmapLabel, 8, 106, 26),
    {0, "CustButton", "None", texmapButton, child | WS_TABSTOP, 36, 104, 64, 12},
    label("Texture chan", texmapChannelLabel, 8, 118), edit(288, 54, 117), spinner(296, 54, 117),
    checkBox("Filter texmap", 909, 129),
    label("Filter blur", filterBlurLabel, 8, 141), edit(289, 54, 140), spinner(297, 54, 140),
    checkBox("Relative to bbox", 1421, 152),

    group("2D mapping", group2d, 170, 56),
    label("Resolution", resolutionLabel, 8, 181), edit(228, 54, 180), spinner(247, 54, 180),
    label("Precision", precisionLabel, 8, 193), edit(258, 54, 192), spinner(266, 54, 192),
    checkBox("Tight bounds", 868, 204),
    checkBox("Shift by average", 869, 214),

    group("3D mapping/subdivision", group3d, 228, 114),
    label("Edge length", edgeLengthLabel, 8, 239), edit(237, 54, 238), spinner(256, 54, 238),
    label("pixels", pixelsLabel, 54, 250, 30),
    checkBox("View-dependent", 1093, 260),
    label("Max subdivs", maxSubdivsLabel, 8, 272), edit(233, 54, 271), spinner(252, 54, 271),
    label("Min subdivs", minSubdivsLabel, 8, 284), edit(235, 54, 283), spinner(254, 54, 283),
    checkBox("Use object mtl", 1074, 295),
    checkBox("Keep continuity", 1090, 306),
    label("Edge thresh", edgeThreshLabel, 8, 318), edit(246, 54, 317), spinner(265, 54, 317),
    checkBox("Tight bounds", 1076, 329),
};

// The word count is a template argument, so the template's size is worked out at compile time from
// the title and the controls, and follows any change to them.
inline constexpr auto resource = makeDialogResource<dialogTemplateWords(title, controls)>(
    WS_CHILD | WS_VISIBLE, 108, 344, title, controls);

}  // namespace displacementmoddialog
