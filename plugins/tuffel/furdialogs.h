// The templates of the fur object's three rollouts (dialogs 101, 102 and 103), 108 units wide.
// The host binds the parameters' controls by id; the labels, group boxes and buttons without a
// parameter belong to the rollouts' own procedures.
#pragma once

#include "foundation/dialogresource.h"

namespace furdialogs {

constexpr int paramsDialogId = 101;
constexpr int mapsDialogId = 102;
constexpr int displayDialogId = 103;

// Controls that the procedures address without a parameter.
constexpr WORD refFrameLabelId = 1032;
constexpr WORD channelLabelId = 1036;
// The maps rollout uses 1052 as well, for a check box. Control ids need to be unique only within
// one dialog, so a lookup must go to the right rollout's window.
constexpr WORD manualUpdateId = 1052;

constexpr DWORD child = WS_CHILD | WS_VISIBLE;
// Shared by labels and group boxes that are never looked up, so it may occur many times in one
// dialog.
constexpr WORD noId = 0xFFFF;
constexpr short width = 108;
constexpr short rowHeight = 13;
constexpr char title[] = "";

// Top of a row in dialog units, counted from 0: row 0 is at 4, row 25 at 4 + 25 × 13 = 329.
constexpr short rowY(int row) { return static_cast<short>(4 + row * rowHeight); }

// The columns of a row meet without overlapping: a label covers 6 to 58, the edit field 58 to 94
// and the spinner 95 to 102, which is also where a full-width check box ends.
constexpr DialogControl label(int row, const char *text, WORD id = noId, DWORD style = child) {
  return {0x82, nullptr, text, id, static_cast<DWORD>(style | SS_LEFT), 6, rowY(row), 52, 8};
}
constexpr DialogControl edit(int row, WORD id, DWORD style = child) {
  return {0, "CustEdit", "", id, static_cast<DWORD>(style | WS_TABSTOP), 58, rowY(row), 36, 10};
}
// Has no tab stop of its own, so the Tab key stops once for each pair, in the edit field.
constexpr DialogControl spinner(int row, WORD id, DWORD style = child) {
  return {0, "SpinnerControl", "", id, style, 95, rowY(row), 7, 10};
}
constexpr DialogControl checkBox(int row, const char *text, WORD id) {
  return {0x80, nullptr, text, id, child | WS_TABSTOP | BS_AUTOCHECKBOX, 6, rowY(row), 96, 10};
}
// Pass WS_GROUP for the first button of a set and 0 for the others. Choosing an automatic radio
// button clears the rest of its group, and a group runs until the next control with WS_GROUP;
// without that flag on "Entire object", the placement buttons would join the distribution ones.
constexpr DialogControl radio(int row, const char *text, WORD id, DWORD group) {
  return {0x80, nullptr, text, id, static_cast<DWORD>(child | WS_TABSTOP | BS_AUTORADIOBUTTON | group), 6,
          rowY(row), 52, 10};
}
constexpr DialogControl mapButton(int row, WORD id) {
  return {0, "CustButton", "Custom1", id, child | WS_TABSTOP, 6, rowY(row), 96, 10};
}
// A null className selects the standard button through its class number; otherwise the number is 0
// and the class is found by name.
constexpr DialogControl pushButton(int row, const char *text, WORD id, const char *className) {
  return {static_cast<WORD>(className != nullptr ? 0 : 0x80), className, text, id,
          child | WS_TABSTOP | BS_PUSHBUTTON, 6, rowY(row), 96, 11};
}
// A group box over rows first to last.
constexpr DialogControl group(int first, int last, const char *text) {
  // The frame starts 2 units above its first row, which is left free for the caption, so the
  // controls begin one row further down. For rows 6 to 9 the top is 82 - 2 = 80 and the height 4 ×
  // 13 + 2 = 54.
  return {0x80, nullptr, text, noId, child | BS_GROUPBOX, 2, static_cast<short>(rowY(first) - 2), 104,
          static_cast<short>((last - first + 1) * rowHeight + 2)};
}

// The order of the entries is also the tab order and sets the extent of the radio groups. The
// three "Sides" controls start disabled and take no input until something enables them.
constexpr DialogControl paramsControls[] = {
    label(0, "Source object:"),
    pushButton(1, "Source object", 1018, "CustButton"),
    label(2, "Length"), edit(2, 1000), spinner(2, 1001),
    label(3, "Thickness"), edit(3, 1002), spinner(3, 1003),
    label(4, "Gravity"), edit(4, 1006), spinner(4, 1007),
    label(5, "Bend"), edit(5, 1038), spinner(5, 1039),
    group(6, 9, "Geometric detail"),
    label(7, "Sides", noId, child | WS_DISABLED), edit(7, 1008, child | WS_DISABLED),
    spinner(7, 1009, child | WS_DISABLED),
    label(8, "Knots"), edit(8, 1010), spinner(8, 1011),
    checkBox(9, "Flat normals", 1037),
    group(10, 14, "Variation"),
    label(11, "Direction var"), edit(11, 1021), spinner(11, 1022),
    label(12, "Length var"), edit(12, 1004), spinner(12, 1005),
    label(13, "Thickness var"), edit(13, 1019), spinner(13, 1020),
    label(14, "Gravity var"), edit(14, 1023), spinner(14, 1024),
    group(15, 18, "Distribution"),
    radio(16, "Per face", 1012, WS_GROUP), edit(16, 1014), spinner(16, 1015),
    radio(17, "Per area", 1013, 0), edit(17, 1016), spinner(17, 1017),
    label(18, "Ref. frame", refFrameLabelId), edit(18, 1030), spinner(18, 1031),
    group(19, 22, "Placement"),
    radio(20, "Entire object", 1025, WS_GROUP),
    radio(21, "Selected faces", 1026, 0),
    radio(22, "Material ID", 1027, 0), edit(22, 1028), spinner(22, 1029),
    group(23, 25, "Mapping"),
    checkBox(24, "Generate W-coordinate", 1033),
    label(25, "Channel", channelLabelId), edit(25, 1034), spinner(25, 1035),
};

// Each map takes two rows, a check box and below it the button for the map, whose id is the check
// box's plus one.
constexpr DialogControl mapsControls[] = {
    label(0, "Base map chan"), edit(0, 1046), spinner(0, 1047),
    checkBox(1, "Bend direction map (RGB)", 1040), mapButton(2, 1041),
    checkBox(3, "Initial direction map (RGB)", 1052), mapButton(4, 1053),
    checkBox(5, "Length map (mono)", 1038), mapButton(6, 1039),
    checkBox(7, "Thickness map (mono)", 1050), mapButton(8, 1051),
    checkBox(9, "Gravity map (mono)", 1044), mapButton(10, 1045),
    checkBox(11, "Bend map (mono)", 1042), mapButton(12, 1043),
    checkBox(13, "Density map (mono)", 1048), mapButton(14, 1049),
};

constexpr DialogControl displayControls[] = {
    checkBox(0, "Preview in viewport", 1048),
    label(1, "Max. hairs"), edit(1, 1050), spinner(1, 1051),
    checkBox(2, "Automatic update", 1049),
    pushButton(3, "Manual update", manualUpdateId, nullptr),
};

// The height has to grow with the rows: the last group box ends at 301 + 41 = 342, inside the 352
// units given here.
constexpr auto paramsDialog =
    makeDialogResource<dialogTemplateWords(title, paramsControls)>(child, width, 352, title, paramsControls);
// The last of the 15 rows starts at 186 and its button ends at 196, within 208.
constexpr auto mapsDialog =
    makeDialogResource<dialogTemplateWords(title, mapsControls)>(child, width, 208, title, mapsControls);
constexpr auto displayDialog =
    makeDialogResource<dialogTemplateWords(title, displayControls)>(child, width, 62, title, displayControls);

}  // namespace furdialogs
