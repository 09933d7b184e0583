// The templates of the main material's six rollouts: dialogs 134 (Basic parameters), 1310
// (BRDF), 1311 (Options), 1312 (Maps), 1313 and 1314 (Reflect and Refract interpolation). One
// row per setting: its label, its controls, and in the basic rollout the small map button.
#pragma once

#include "foundation/dialogresource.h"

namespace kelomtldialogs {

// Styles shared by the controls of all six rollouts; each helper adds what its window class needs.
constexpr DWORD child = WS_CHILD | WS_VISIBLE;
// For labels that no code looks up. A label with an id of its own, such as 1379 in the basic
// rollout, can be found through GetDlgItem.
constexpr WORD noId = 0xFFFF;
constexpr short rowHeight = 13;

// Top edge of a row in dialog units: row 3 starts at 4 + 3 * 13 = 43. Controls are 10 high, which
// leaves a gap of 3 between rows. With a row count as argument it gives the dialog height.
constexpr short rowY(int row) { return static_cast<short>(4 + row * rowHeight); }

// 0x82 is the dialog template's predefined number for the static class, so the class name stays
// null. The text covers x 4 to 94 and ends before the value column at 96.
constexpr DialogControl label(int row, const char *text, WORD id = noId) {
  return {0x82, nullptr, text, id, child | SS_LEFT, 4, rowY(row), 90, 10};
}
// Custom controls have no predefined class number; 0 makes the class name count instead.
constexpr DialogControl edit(int row, WORD id) {
  return {0, "CustEdit", "", id, child | WS_TABSTOP, 96, rowY(row), 36, 10};
}
// Sits one unit right of the edit, which ends at 132. It has no tab stop, so the Tab key moves
// from edit to edit.
constexpr DialogControl spinner(int row, WORD id) {
  return {0, "SpinnerControl", "", id, child, 133, rowY(row), 8, 10};
}
constexpr DialogControl swatch(int row, WORD id) {
  return {0, "ColorSwatch", "", id, child | WS_TABSTOP, 96, rowY(row), 36, 10};
}
// Auto style: the button toggles its own check mark on a click. The default x puts it in the label
// column; rows that already hold other controls pass a position further right.
constexpr DialogControl checkBox(int row, const char *text, WORD id, short x = 4) {
  return {0x80, nullptr, text, id, child | WS_TABSTOP | BS_AUTOCHECKBOX, x, rowY(row), 90, 10};
}
// Starts at 170 to clear the small map button, which covers 150 to 162 in the same row.
constexpr DialogControl lock(int row, WORD id) { return checkBox(row, "L", id, 170); }
constexpr DialogControl smallButton(int row, WORD id) {
  return {0, "CustButton", " ", id, child | WS_TABSTOP, 150, rowY(row), 12, 10};
}
constexpr DialogControl mapButton(int row, WORD id) {
  return {0, "CustButton", "None", id, child | WS_TABSTOP, 150, rowY(row), 80, 10};
}
// The height of 60 includes the dropped-down list, not just the closed box; a height of 10 as in
// the other controls would leave no room for the items.
constexpr DialogControl comboBox(int row, WORD id) {
  return {0x85, nullptr, "", id, child | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 96, rowY(row), 100, 60};
}
// At 60 wide, the columns 4, 70 and 136 used below keep 6 units between neighbours.
constexpr DialogControl radio(int row, const char *text, WORD id, short x) {
  return {0x80, nullptr, text, id, child | WS_TABSTOP | BS_AUTORADIOBUTTON, x, rowY(row), 60, 10};
}

constexpr DWORD style = WS_CHILD | WS_VISIBLE;
constexpr short width = 240;

// The ids tie these rows to code: BasicRolloutProc addresses list 999 by number, and
// smallButtonSlot finds a small button's slot by its id. Changing an id here alone disconnects the
// control. The highest row is 28, which basicDialog's row count depends on.
constexpr DialogControl basicControls[] = {
    label(0, "Diffuse"), swatch(0, 721), smallButton(0, 1376),
    label(1, "Roughness"), edit(1, 415), spinner(1, 417),
    label(2, "Reflect"), swatch(2, 725), smallButton(2, 1377),
    label(3, "Hilight glossiness", 20277), edit(3, 409), spinner(3, 412), smallButton(3, 1518), lock(3, 1128),
    label(4, "Refl. glossiness"), edit(4, 407), spinner(4, 410), smallButton(4, 1378),
    label(5, "Subdivs"), edit(5, 330), spinner(5, 362),
    checkBox(6, "Fresnel reflections", 800),
    label(7, "Max depth"), edit(7, 414), spinner(7, 416),
    label(8, "Exit color"), swatch(8, 316),
    checkBox(9, "Use interpolation", 1348),
    label(10, "Fresnel IOR", 20269), edit(10, 345), spinner(10, 383), smallButton(10, 1387), lock(10, 20281),
    label(11, "Refract"), swatch(11, 729), smallButton(11, 1380),
    label(12, "Glossiness"), edit(12, 429), spinner(12, 431), smallButton(12, 1381),
    label(13, "Subdivs"), edit(13, 340), spinner(13, 374),
    label(14, "IOR"), edit(14, 344), spinner(14, 382), smallButton(14, 1382),
    label(15, "Fog color"), swatch(15, 286),
    label(16, "Fog multiplier"), edit(16, 424), spinner(16, 427),
    label(17, "Fog bias"), edit(17, 425), spinner(17, 428),
    checkBox(18, "Affect shadows", 908),
    checkBox(19, "Affect alpha", 1331),
    label(20, "Max depth"), edit(20, 435), spinner(20, 439),
    label(21, "Exit color", 1059), swatch(21, 320), checkBox(21, "Use", 1345, 150),
    checkBox(22, "Use interpolation", 1350),
    label(23, "Type"), comboBox(23, 999),
    label(24, "Thickness", 1379), edit(24, 418), spinner(24, 421),
    label(25, "Scatter coeff", 1385), edit(25, 507), spinner(25, 510),
    label(26, "Fwd/bck coeff", 1386), edit(26, 513), spinner(26, 520),
    label(27, "Light multiplier", 1384), edit(27, 500), spinner(27, 503),
    label(28, "Back-side color"), swatch(28, 731), smallButton(28, 1383),
};

// List 733 is empty in the template; brdfRolloutProc fills it when the dialog opens.
constexpr DialogControl brdfControls[] = {
    comboBox(0, 733),
    label(1, "Anisotropy (-1..1)"), edit(1, 1344), spinner(1, 1346),
    label(2, "Rotation"), edit(2, 1347), spinner(2, 1349),
    radio(3, "Local axis", 1372, 4), radio(3, "Map channel", 1371, 70),
    radio(4, "X", 1373, 4), radio(4, "Y", 1374, 70), radio(4, "Z", 1375, 136),
    edit(5, 1342), spinner(5, 1343),
};

// List 1003 gets its items from optionsRolloutProc, which finds it by this id.
constexpr DialogControl optionsControls[] = {
    checkBox(0, "Trace reflections", 804),
    checkBox(1, "Trace refractions", 808),
    label(2, "Cutoff"), edit(2, 496), spinner(2, 498),
    label(3, "Env. priority"), edit(3, 497), spinner(3, 499),
    checkBox(4, "Double-sided", 514),
    checkBox(5, "Reflect on back side", 518),
    checkBox(6, "Use irradiance map", 819),
    label(7, "Treat glossy rays as GI rays:"), comboBox(7, 1004),
    label(8, "Energy preservation mode:"), comboBox(8, 1003),
};

// One slot of the maps rollout: label, multiplier, switch and map button.
#define KELOMTL_MAP_ROW(row, text, edit_, spinner_, check_, button_)                                  \
  label(row, text), edit(row, edit_), spinner(row, spinner_), checkBox(row, "", check_, 142),         \
      mapButton(row, button_)

// The row numbers equal the Slot values of kelomtlparams.h, from 0 for diffuse to 12 for opacity.
// The environment row is written out because that slot has no multiplier, hence no edit and
// spinner.
constexpr DialogControl mapsControls[] = {
    KELOMTL_MAP_ROW(0, "Diffuse", 444, 447, 739, 754),
    KELOMTL_MAP_ROW(1, "Reflect", 450, 453, 764, 769),
    KELOMTL_MAP_ROW(2, "Refract", 457, 461, 772, 776),
    KELOMTL_MAP_ROW(3, "Bump", 481, 487, 791, 795),
    KELOMTL_MAP_ROW(4, "RGlossiness", 466, 471, 779, 783),
    KELOMTL_MAP_ROW(5, "Glossiness", 474, 477, 785, 788),
    KELOMTL_MAP_ROW(6, "Displace", 492, 494, 812, 816),
    label(7, "Environment"), checkBox(7, "", 831, 142), mapButton(7, 834),
    KELOMTL_MAP_ROW(8, "Translucent", 485, 491, 793, 797),
    KELOMTL_MAP_ROW(9, "IOR", 476, 479, 787, 790),
    KELOMTL_MAP_ROW(10, "HGlossiness", 1514, 1515, 1516, 1517),
    KELOMTL_MAP_ROW(11, "Fresnel IOR", 478, 480, 789, 792),
    KELOMTL_MAP_ROW(12, "Opacity", 486, 493, 794, 798),
};

#undef KELOMTL_MAP_ROW

// A macro because one row expands to three array elements, which a function returning a single
// DialogControl cannot supply.
#define KELOMTL_INTERPOLATION_ROW(row, text, edit_, spinner_) label(row, text), edit(row, edit_), spinner(row, spinner_)

constexpr DialogControl reflectControls[] = {
    KELOMTL_INTERPOLATION_ROW(0, "Min rate:", 1351, 1352),
    KELOMTL_INTERPOLATION_ROW(1, "Max rate:", 1361, 1362),
    KELOMTL_INTERPOLATION_ROW(2, "Clr thresh:", 1363, 1364),
    KELOMTL_INTERPOLATION_ROW(3, "Nrm thresh:", 1365, 1366),
    KELOMTL_INTERPOLATION_ROW(4, "Interp. samples:", 522, 525),
};

// Same rows as reflectControls, but with ids of their own, so that each control belongs to one
// setting only.
constexpr DialogControl refractControls[] = {
    KELOMTL_INTERPOLATION_ROW(0, "Min rate:", 1353, 1358),
    KELOMTL_INTERPOLATION_ROW(1, "Max rate:", 1354, 1357),
    KELOMTL_INTERPOLATION_ROW(2, "Clr thresh:", 1355, 1356),
    KELOMTL_INTERPOLATION_ROW(3, "Nrm thresh:", 1359, 1360),
    KELOMTL_INTERPOLATION_ROW(4, "Interp. samples:", 1368, 1369),
};

#undef KELOMTL_INTERPOLATION_ROW

// The word count is a template argument and must be a constant expression, which a function's
// parameter is not; hence a macro. Title and controls appear in both calls and must stay the same,
// as the first call sizes what the second fills.
#define KELOMTL_DIALOG(controls, rows) \
  makeDialogResource<dialogTemplateWords("", controls)>(style, width, rowY(rows), "", controls)

// The row count must be the highest row plus one. With 29 the height is 4 + 29 * 13 = 381, and the
// last row ends at 368 + 10 = 378; a smaller count would cut it off.
inline constexpr auto basicDialog = KELOMTL_DIALOG(basicControls, 29);
inline constexpr auto brdfDialog = KELOMTL_DIALOG(brdfControls, 6);
inline constexpr auto optionsDialog = KELOMTL_DIALOG(optionsControls, 9);
// Thirteen rows, one for each map slot; a new slot needs a new row and a higher count.
inline constexpr auto mapsDialog = KELOMTL_DIALOG(mapsControls, 13);
inline constexpr auto reflectDialog = KELOMTL_DIALOG(reflectControls, 5);
inline constexpr auto refractDialog = KELOMTL_DIALOG(refractControls, 5);

#undef KELOMTL_DIALOG

}  // namespace kelomtldialogs
