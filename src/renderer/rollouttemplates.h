// The templates of the renderer's rollouts in the host's render dialog, one per settings block
// and the About rollout: each parameter's controls with their label (rollouts::labelId), one row
// each, then the buttons, lists and texts that the rollouts handle themselves.
#pragma once

#include "foundation/dialogresource.h"
#include "renderer/rollouttable.h"

namespace rollouttemplates {

using rollouts::labelId;
namespace ids = rollouts::ids;

// Style of a control that is shown. The row builders take the style as an argument so that a
// control can be made hidden instead; button, group and textBlock have this one built in.
constexpr DWORD child = WS_CHILD | WS_VISIBLE;
// Controls of legacy parameters: bound, never shown.
constexpr DWORD hidden = WS_CHILD;
// For a control that is not looked up again. Several controls may share it, since a lookup by this
// id could not tell them apart.
constexpr WORD noId = 0xFFFF;
// In dialog units, like the positions below. The widest control, a group, runs from 2 to 215,
// while full-width fields and text blocks end at 213.
constexpr short width = 217;
// Has no caption, border or popup bits: a page is a child window that lies inside the rollup.
constexpr DWORD pageStyle = WS_CHILD | WS_VISIBLE;
// Pages take their title from the rollup, not the template.
constexpr const char title[] = "Kelo";

// Labels fill the left half of a row, fields the right half.
constexpr DialogControl label(const char* text, WORD id, short y, DWORD style) {
  // 0x82 is the predefined static class, so the class name stays null. The text runs from 4 to
  // 108, which leaves 2 units before the fields at 110. With SS_LEFT a longer text wraps, and as
  // the control is one line (8 units) high, the second line would be cut off.
  return {0x82, nullptr, text, id, static_cast<DWORD>(style | SS_LEFT), 4, y, 104, 8};
}
constexpr DialogControl edit(WORD id, short y, DWORD style) {
  // Class code 0 goes with a class given by name. That class must be registered before a dialog is
  // made from the template, or the dialog can't be created. The field ends at 150, one unit before
  // the spinner at 151, so the two read as one control.
  return {0, "CustEdit", "", id, static_cast<DWORD>(style | WS_TABSTOP), 110, y, 40, 10};
}
constexpr DialogControl spinner(WORD id, short y, DWORD style) {
  // Has no WS_TABSTOP, unlike the edit field beside it, so the Tab key goes from field to field
  // and skips the arrows. It must be given the same y as its edit field, because nothing else
  // lines up the pair.
  return {0, "SpinnerControl", "", id, style, 151, y, 7, 10};
}
constexpr DialogControl checkBox(const char* text, WORD id, short y, DWORD style) {
  // 0x80 is the predefined button class, which also serves push buttons and group boxes; the BS_
  // bits pick the kind. BS_AUTOCHECKBOX flips its own mark on a click. The box carries its text
  // and spans 4 to 204, so it takes a whole row and needs no label.
  return {0x80, nullptr, text, id, static_cast<DWORD>(style | WS_TABSTOP | BS_AUTOCHECKBOX), 4, y, 200, 10};
}
constexpr DialogControl comboBox(WORD id, short y, DWORD style) {
  // 0x85 is the predefined combo box class. The height of 80 includes the opened list, not just
  // the closed field, so the list can reach over rows that lie 12 units apart; a smaller value
  // would shorten it. WS_VSCROLL gives longer lists a scroll bar, and CBS_DROPDOWNLIST allows
  // picking an entry but no typing.
  return {0x85, nullptr, "", id, static_cast<DWORD>(style | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST), 110, y, 103, 80};
}
constexpr DialogControl textField(WORD id, short y, DWORD style) {
  // The same class as edit, but 103 units wide for texts such as file names, and without a
  // spinner.
  return {0, "CustEdit", "", id, static_cast<DWORD>(style | WS_TABSTOP), 110, y, 103, 10};
}
constexpr DialogControl swatch(WORD id, short y, DWORD style) {
  return {0, "ColorSwatch", "", id, static_cast<DWORD>(style | WS_TABSTOP), 110, y, 30, 10};
}
constexpr DialogControl refButton(WORD id, short y, DWORD style) {
  // "None" stands on the button until other code replaces it, so an unassigned map or material
  // reads correctly from the start.
  return {0, "CustButton", "None", id, static_cast<DWORD>(style | WS_TABSTOP), 110, y, 103, 10};
}
constexpr DialogControl button(const char* text, WORD id, short y) {
  // Takes no style, so a button made here starts visible, and hiding it is up to code that finds
  // it by its id. At 11 units high it leaves 1 unit before the next row.
  return {0x80, nullptr, text, id, static_cast<DWORD>(child | WS_TABSTOP | BS_PUSHBUTTON), 110, y, 103, 11};
}
constexpr DialogControl group(const char* text, WORD id, short y) {
  // With a height of 10 the box is a heading line and doesn't surround the rows under it.
  return {0x80, nullptr, text, id, static_cast<DWORD>(child | BS_GROUPBOX), 2, y, 213, 10};
}
constexpr DialogControl textBlock(WORD id, short y) {
  // Empty until code sets its text. The 34 units hold four lines of 8, and the next control
  // follows 36 units down, the room of three rows: irradianceInfo at 340 is followed by a button
  // at 376.
  return {0x82, nullptr, "", id, static_cast<DWORD>(child | SS_LEFT), 4, y, 209, 34};
}


// Rows lie 12 units apart from y = 4, and the controls of one row share their y. The order in the
// array is the order in which the windows are made, and so the Tab order. Numbers written out,
// such as 1099, belong to controls that a parameter owns, while labelId gives the caption an id
// that can be worked out from the parameter. The size buttons must keep the order of outputSizes.
constexpr DialogControl frameBufferControls[] = {
    checkBox("Enable built-in frame buffer", 1097, 4, child),
    label("Width:", labelId(settings::output_width), 16, child),
    edit(1099, 16, child),
    spinner(1100, 16, child),
    label("Height:", labelId(settings::output_height), 28, child),
    edit(1101, 28, child),
    spinner(1102, 28, child),
    label("Pixel aspect:", labelId(settings::output_aspect), 40, child),
    edit(20312, 40, child),
    spinner(20313, 40, child),
    checkBox("Render to memory frame buffer off", 1098, 52, child),
    checkBox("Save output file", 1096, 64, child),
    checkBox("Render to Kelo raw image file", 1104, 76, child),
    label("Raw file:", labelId(settings::output_rawFileName), 88, child),
    textField(1105, 88, child),
    checkBox("Render to memory frame buffer", 1405, 100, child),
    checkBox("Generate preview", 1406, 112, child),
    checkBox("Save separate render channels", 1614, 124, child),
    checkBox("Get resolution from host", 1407, 136, child),
    checkBox("Save RGB", 1615, 148, child),
    checkBox("Save alpha", 1616, 160, child),
    button("Show last VFB", ids::showLastVFB, 172),
    button("640x480", ids::sizeButtons[0], 184),
    button("800x600", ids::sizeButtons[1], 196),
    button("1024x768", ids::sizeButtons[2], 208),
    button("1280x960", ids::sizeButtons[3], 220),
    button("1600x1200", ids::sizeButtons[4], 232),
    button("2048x1536", ids::sizeButtons[5], 244),
    button("Browse...", ids::rawBrowse, 256),
    group("Split render channels", ids::splitGroup, 268),
    label("<None>", ids::splitFileLabel, 280, child),
    button("Browse...", ids::splitBrowse, 292),
};
// The number of words is worked out at compile time from the title and controls that are then
// written, so both argument lists must name the same array. The page height isn't derived: it is
// the last row's y plus 16, here 292 + 16 = 308, and a new row means adding 12 by hand. The name
// equals an enumerator of rollouts::Index, so code that opens both namespaces has to qualify it.
inline constexpr auto frameBuffer = makeDialogResource<dialogTemplateWords(title, frameBufferControls)>(
    pageStyle, width, 308, title, frameBufferControls);

// The id 1128 of "Hidden lights" is used again on five other pages, for instance for "Region lock
// size" on the System page. Each page is a dialog of its own, so an id has to be unique on its
// page only, and a lookup must start from the right page's window.
constexpr DialogControl globalSwitchesControls[] = {
    checkBox("Displacement", 1028, 4, child),
    checkBox("Lights", 1034, 16, child),
    checkBox("Hidden lights", 1128, 28, child),
    checkBox("Shadows", 1029, 40, child),
    checkBox("Default lights", 1035, 52, child),
    checkBox("Reflection refraction", 1030, 64, child),
    checkBox("Limit depth", 1033, 76, child),
    label("Max depth:", labelId(settings::options_maxDepth), 88, child),
    edit(1031, 88, child),
    spinner(1032, 88, child),
    checkBox("Maps", 1036, 100, child),
    checkBox("Filter maps", 1037, 112, child),
    label("Transp max levels:", labelId(settings::options_transpMaxLevels), 124, child),
    edit(1387, 124, child),
    spinner(1388, 124, child),
    label("Transp cutoff:", labelId(settings::options_transpCutoff), 136, child),
    edit(1389, 136, child),
    spinner(1390, 136, child),
    checkBox("Don't render final image", 1391, 148, child),
    checkBox("Override mtl:", 1503, 160, child),
    label("Override material:", labelId(settings::options_overrideMtl_mtl), 172, child),
    refButton(1513, 172, child),
    checkBox("Show GI only", 1504, 184, child),
    label("Ray bias:", labelId(settings::options_ray_bias), 196, child),
    edit(1392, 196, child),
    spinner(1393, 196, child),
    checkBox("Glossy effects", 1505, 208, child),
    checkBox("Geom backface cull", 1038, 220, child),
    checkBox("Mtl filter maps indirect", 1039, 232, child),
    checkBox("Use legacy models", 1394, 244, child),
    checkBox("Use host photometric units", 1395, 256, child),
    button("Override Exclude...", ids::overrideExclude, 268),
};
inline constexpr auto globalSwitches = makeDialogResource<dialogTemplateWords(title, globalSwitchesControls)>(
    pageStyle, width, 284, title, globalSwitchesControls);

// The captions of parameters A to C are placeholders, since updateFilterKernelUI puts the kernel's
// own names on these labels. The label of the kernel list has an id from ids instead of labelId.
// The list stands one row below its label, like the others that a rollout handles itself; a list
// owned by a parameter shares the label's row.
constexpr DialogControl imageSamplerControls[] = {
    label("Image sampler type:", labelId(settings::imageSampler_type), 4, child),
    comboBox(291, 4, child),
    checkBox("On", 326, 16, child),
    label("Size:", labelId(settings::filter_size), 28, child),
    edit(278, 28, child),
    spinner(284, 28, child),
    label("Parameter A:", labelId(settings::filter_paramA), 40, child),
    edit(298, 40, child),
    spinner(306, 40, child),
    label("Parameter B:", labelId(settings::filter_paramB), 52, child),
    edit(314, 52, child),
    spinner(318, 52, child),
    label("Parameter C:", labelId(settings::filter_paramC), 64, child),
    edit(332, 64, child),
    spinner(336, 64, child),
    label("Filter:", ids::filterKernelLabel, 76, child),
    comboBox(ids::filterKernel, 88, child),
    textBlock(ids::filterComment, 100),
};
// Ends with a text block instead of a row, so the sum differs: 100 + 36 for the block + 4 of
// margin = 140.
inline constexpr auto imageSampler = makeDialogResource<dialogTemplateWords(title, imageSamplerControls)>(
    pageStyle, width, 140, title, imageSamplerControls);

// The lists 1132 and 1127 are filled from rollouts::fixedListTable, which repeats these numbers,
// so a changed id has to be changed there too. Position 0 differs between them: "Irradiance map"
// in the primary list, "None" in the secondary.
constexpr DialogControl giControls[] = {
    checkBox("On", 386, 4, child),
    checkBox("Refract caustics", 1332, 16, child),
    checkBox("Reflect caustics", 1333, 28, child),
    label("Primary bounces GI engine:", labelId(settings::gi_primary_type), 40, child),
    comboBox(1132, 40, child),
    label("Primary multiplier:", labelId(settings::gi_primary_multiplier), 52, child),
    edit(569, 52, child),
    spinner(571, 52, child),
    label("Secondary bounces GI engine:", labelId(settings::gi_secondary_type), 64, child),
    comboBox(1127, 64, child),
    label("Secondary multiplier:", labelId(settings::gi_secondary_multiplier), 76, child),
    edit(573, 76, child),
    spinner(575, 76, child),
    label("Saturation:", labelId(settings::gi_saturation), 88, child),
    edit(1492, 88, child),
    spinner(1493, 88, child),
    label("Contrast:", labelId(settings::gi_contrast), 100, child),
    edit(1494, 100, child),
    spinner(1495, 100, child),
    label("Contrast base:", labelId(settings::gi_contrast_base), 112, child),
    edit(1496, 112, child),
    spinner(1497, 112, child),
    checkBox("Save maps per frame", 387, 124, child),
};
inline constexpr auto gi = makeDialogResource<dialogTemplateWords(title, giControls)>(
    pageStyle, width, 140, title, giControls);

// The preset list 987 stands for values in other rows: a preset covers the two rates, the three
// thresholds and the calc interp samples, which have controls here, and gi_irradmap_blurGI, which
// has none on this page. The name of the file to load has the text field 1318, while the one for
// automatic saving shows in a label that starts as "<None>".
constexpr DialogControl irradianceMapControls[] = {
    label("Irradmap min rate:", labelId(settings::gi_irradmap_minRate), 4, child),
    edit(456, 4, child),
    spinner(460, 4, child),
    label("Irradmap max rate:", labelId(settings::gi_irradmap_maxRate), 16, child),
    edit(422, 16, child),
    spinner(425, 16, child),
    label("Irradmap subdivs:", labelId(settings::gi_irradmap_subdivs), 28, child),
    edit(469, 28, child),
    spinner(557, 28, child),
    label("Irradmap interp samples:", labelId(settings::gi_irradmap_interpSamples), 40, child),
    edit(440, 40, child),
    spinner(443, 40, child),
    label("Irradmap color threshold:", labelId(settings::gi_irradmap_colorThreshold), 52, child),
    edit(559, 52, child),
    spinner(560, 52, child),
    label("Irradmap normal threshold:", labelId(settings::gi_irradmap_normalThreshold), 64, child),
    edit(561, 64, child),
    spinner(562, 64, child),
    label("Irradmap dist threshold:", labelId(settings::gi_irradmap_distThreshold), 76, child),
    edit(905, 76, child),
    spinner(906, 76, child),
    checkBox("Irradmap show samples", 565, 88, child),
    checkBox("Irradmap show calc phase", 965, 100, child),
    checkBox("Irradmap show direct light", 986, 112, child),
    label("Current preset:", labelId(settings::gi_irradmap_preset), 124, child),
    comboBox(987, 124, child),
    label("Irradmap interpolation type:", labelId(settings::adv_irradmap_interpolationType), 136, child),
    comboBox(1021, 136, child),
    label("Mode:", labelId(settings::adv_irradmap_mode), 148, child),
    comboBox(20328, 148, child),
    checkBox("Irradmap dont delete", 681, 160, child),
    label("File:", labelId(settings::adv_irradmap_loadFileName), 172, child),
    textField(1318, 172, child),
    label("Irradmap calc interp samples:", labelId(settings::adv_irradmap_calcInterpSamples), 184, child),
    edit(979, 184, child),
    spinner(980, 184, child),
    checkBox("Irradmap use current pass samples", 967, 196, child),
    checkBox("Irradmap auto save", 982, 208, child),
    checkBox("Irradmap switch to saved map", 970, 220, child),
    checkBox("Irradmap randomize", 984, 232, child),
    label("Irradmap lookup type:", labelId(settings::adv_irradmap_lookupType), 244, child),
    comboBox(1000, 244, child),
    checkBox("Irradmap check sample visibility", 1063, 256, child),
    checkBox("Irradmap limit search range", 1064, 268, child),
    checkBox("Irradmap detail on", 1128, 280, child),
    label("Irradmap detail radius:", labelId(settings::gi_irradmap_detail_radius), 292, child),
    edit(909, 292, child),
    spinner(910, 292, child),
    label("Irradmap detail subdivs mult:", labelId(settings::gi_irradmap_detail_subdivsMult), 304, child),
    edit(911, 304, child),
    spinner(912, 304, child),
    label("Irradmap detail scale:", labelId(settings::gi_irradmap_detail_scale), 316, child),
    comboBox(999, 316, child),
    label("Irradmap interp frames:", labelId(settings::gi_irradmap_interpFrames), 328, child),
    edit(913, 328, child),
    spinner(914, 328, child),
    textBlock(ids::irradianceInfo, 340),
    button("Save", ids::irradianceSave, 376),
    button("Reset", ids::irradianceReset, 388),
    button("Browse", ids::irradianceBrowse, 400),
    textBlock(ids::irradianceModeText, 412),
    label("<None>", ids::irradianceAutoSaveFile, 448, child),
    button("Browse", ids::irradianceAutoSaveBrowse, 460),
};
inline constexpr auto irradianceMap = makeDialogResource<dialogTemplateWords(title, irradianceMapControls)>(
    pageStyle, width, 476, title, irradianceMapControls);

// photonMap_loadFileName has the text field 1329, so the row of photonBrowse in fileButtonTable
// needs no label for the chosen name. The name for automatic saving has no field and shows in
// photonAutoSaveFile instead.
constexpr DialogControl photonMapControls[] = {
    label("Bounces:", labelId(settings::photonMap_bounces), 4, child),
    edit(941, 4, child),
    spinner(942, 4, child),
    label("Search dist:", labelId(settings::photonMap_searchDist), 16, child),
    edit(944, 16, child),
    spinner(945, 16, child),
    checkBox("Auto dist", 962, 28, child),
    label("Max photons:", labelId(settings::photonMap_maxPhotons), 40, child),
    edit(947, 40, child),
    spinner(948, 40, child),
    checkBox("Convert", 949, 52, child),
    label("Interp samples:", labelId(settings::photonMap_interpSamples), 64, child),
    edit(951, 64, child),
    spinner(952, 64, child),
    label("Multiplier:", labelId(settings::photonMap_multiplier), 76, child),
    edit(960, 76, child),
    spinner(961, 76, child),
    checkBox("Convex hull estimate", 963, 88, child),
    checkBox("Store direct light", 990, 100, child),
    label("Retrace corners:", labelId(settings::photonMap_retraceCorners), 112, child),
    edit(992, 112, child),
    spinner(993, 112, child),
    label("Retrace bounces:", labelId(settings::photonMap_retraceBounces), 124, child),
    edit(997, 124, child),
    spinner(1005, 124, child),
    label("Max density:", labelId(settings::photonMap_maxDensity), 136, child),
    edit(1118, 136, child),
    spinner(1120, 136, child),
    label("Mode:", labelId(settings::photonMap_mode), 148, child),
    comboBox(999, 148, child),
    label("Load file name:", labelId(settings::photonMap_loadFileName), 160, child),
    textField(1329, 160, child),
    checkBox("Dont delete", 971, 172, child),
    checkBox("Auto save", 972, 184, child),
    checkBox("Switch to saved map", 973, 196, child),
    checkBox("Show calc phase", 995, 208, child),
    button("Save", ids::photonSave, 220),
    button("Browse", ids::photonBrowse, 232),
    label("<None>", ids::photonAutoSaveFile, 244, child),
    button("Browse", ids::photonAutoSaveBrowse, 256),
};
inline constexpr auto photonMap = makeDialogResource<dialogTemplateWords(title, photonMapControls)>(
    pageStyle, width, 272, title, photonMapControls);

// Unlike the photon map page, this one has no text field for the file to load, so causticsBrowse
// shows its choice in the label causticsLoadFile. Both file labels take their ids from ids,
// because labelId numbers belong to the captions. causticsInfo at 124 takes the room of three
// rows, so the Save button follows at 160.
constexpr DialogControl causticsControls[] = {
    checkBox("On", 464, 4, child),
    label("Search dist:", labelId(settings::caustics_searchDist), 16, child),
    edit(489, 16, child),
    spinner(493, 16, child),
    label("Max photons:", labelId(settings::caustics_maxPhotons), 28, child),
    edit(495, 28, child),
    spinner(497, 28, child),
    label("Multiplier:", labelId(settings::caustics_multiplier), 40, child),
    edit(577, 40, child),
    spinner(579, 40, child),
    label("Mode:", labelId(settings::caustics_mode), 52, child),
    comboBox(20334, 52, child),
    checkBox("Dont delete", 813, 64, child),
    checkBox("Auto save", 974, 76, child),
    checkBox("Switch to saved map", 975, 88, child),
    label("Max density:", labelId(settings::caustics_maxDensity), 100, child),
    edit(496, 100, child),
    spinner(498, 100, child),
    checkBox("Show calc phase", 465, 112, child),
    textBlock(ids::causticsInfo, 124),
    button("Save", ids::causticsSave, 160),
    label("<None>", ids::causticsLoadFile, 172, child),
    button("Browse", ids::causticsBrowse, 184),
    label("<None>", ids::causticsAutoSaveFile, 196, child),
    button("Browse", ids::causticsAutoSaveBrowse, 208),
};
inline constexpr auto caustics = makeDialogResource<dialogTemplateWords(title, causticsControls)>(
    pageStyle, width, 224, title, causticsControls);

// Three blocks of five rows with the same build, for gi, rr and refract: switch, color,
// multiplier, map and map switch. Each takes 5 * 12 = 60 units, so they start at 4, 64 and 124.
// The ids are less regular (the switches are 582, 989 and 990), so one block's ids can't be
// computed from another's.
constexpr DialogControl environmentControls[] = {
    checkBox("Gi on", 582, 4, child),
    label("Gi color:", labelId(settings::environment_gi_color), 16, child),
    swatch(585, 16, child),
    label("Gi color multiplier:", labelId(settings::environment_gi_color_multiplier), 28, child),
    edit(587, 28, child),
    spinner(589, 28, child),
    label("Gi map:", labelId(settings::environment_gi_map), 40, child),
    refButton(591, 40, child),
    checkBox("Gi map on", 593, 52, child),
    checkBox("Rr on", 989, 64, child),
    label("Rr color:", labelId(settings::environment_rr_color), 76, child),
    swatch(595, 76, child),
    label("Rr color multiplier:", labelId(settings::environment_rr_color_multiplier), 88, child),
    edit(597, 88, child),
    spinner(599, 88, child),
    label("Rr map:", labelId(settings::environment_rr_map), 100, child),
    refButton(601, 100, child),
    checkBox("Rr map on", 603, 112, child),
    checkBox("Refract on", 990, 124, child),
    label("Refract color:", labelId(settings::environment_refract_color), 136, child),
    swatch(596, 136, child),
    label("Refract color multiplier:", labelId(settings::environment_refract_color_multiplier), 148, child),
    edit(598, 148, child),
    spinner(600, 148, child),
    label("Refract map:", labelId(settings::environment_refract_map), 160, child),
    refButton(602, 160, child),
    checkBox("Refract map on", 604, 172, child),
};
inline constexpr auto environment = makeDialogResource<dialogTemplateWords(title, environmentControls)>(
    pageStyle, width, 188, title, environmentControls);

// A spinner's id can't be worked out from its edit field: 833 goes with 836, but 827 with 839. The
// list has 999, a number that the irradiance map, photon map and light cache pages use for other
// parameters.
constexpr DialogControl qmcSamplerControls[] = {
    checkBox("Time dependent", 702, 4, child),
    label("Importance sampling:", labelId(settings::qmc_importanceSampling), 16, child),
    edit(833, 16, child),
    spinner(836, 16, child),
    label("Early termination amount:", labelId(settings::qmc_earlyTermination_amount), 28, child),
    edit(827, 28, child),
    spinner(839, 28, child),
    label("Early termination threshold:", labelId(settings::qmc_earlyTermination_threshold), 40, child),
    edit(830, 40, child),
    spinner(841, 40, child),
    label("Early termination min samples:", labelId(settings::qmc_earlyTermination_minSamples), 52, child),
    edit(848, 52, child),
    spinner(851, 52, child),
    label("Subdivs mult:", labelId(settings::qmc_subdivs_mult), 64, child),
    edit(850, 64, child),
    spinner(853, 64, child),
    label("Path sampler type:", labelId(settings::qmc_pathSampler_type), 76, child),
    comboBox(999, 76, child),
};
inline constexpr auto qmcSampler = makeDialogResource<dialogTemplateWords(title, qmcSamplerControls)>(
    pageStyle, width, 92, title, qmcSamplerControls);

// The type list uses ids::colorMappingType because no parameter owns it; the rollout fills it and
// stores the choice. Its caption still uses labelId, so a rule for colorMapping_type finds the
// label in the usual way. 1332 and 1333 are also on the GI page, as its two caustics switches.
constexpr DialogControl colorMappingControls[] = {
    label("Dark multiplier:", labelId(settings::colorMapping_darkMult), 4, child),
    edit(881, 4, child),
    spinner(882, 4, child),
    label("Bright multiplier:", labelId(settings::colorMapping_brightMult), 16, child),
    edit(883, 16, child),
    spinner(884, 16, child),
    label("Gamma:", labelId(settings::colorMapping_gamma), 28, child),
    edit(885, 28, child),
    spinner(886, 28, child),
    checkBox("Affect background", 1330, 40, child),
    checkBox("Clamp output", 1331, 52, child),
    checkBox("Subpixel", 1332, 64, child),
    checkBox("Adaptation only", 1333, 76, child),
    label("Type:", labelId(settings::colorMapping_type), 88, child),
    comboBox(ids::colorMappingType, 100, child),
};
inline constexpr auto colorMapping = makeDialogResource<dialogTemplateWords(title, colorMappingControls)>(
    pageStyle, width, 116, title, colorMappingControls);

// One page for three groups of parameters: the camera type from y = 4, depth of field from 88 and
// motion blur from 208. Two rows are captioned "Bias:" (dof_bias and moblur_bias); their labels
// stay apart because labelId makes the id from the parameter, not from the text. List 709 gets its
// seven entries from fixedListTable.
constexpr DialogControl cameraControls[] = {
    label("Type:", labelId(settings::camera_type), 4, child),
    comboBox(709, 4, child),
    checkBox("Override fov", 852, 16, child),
    label("Fov:", labelId(settings::camera_fov), 28, child),
    edit(846, 28, child),
    spinner(849, 28, child),
    label("Cyl height:", labelId(settings::camera_cyl_height), 40, child),
    edit(856, 40, child),
    spinner(857, 40, child),
    checkBox("Fish auto distance", 858, 52, child),
    label("Fish distance:", labelId(settings::camera_fish_distance), 64, child),
    edit(860, 64, child),
    spinner(861, 64, child),
    label("Fish curve:", labelId(settings::camera_fish_curve), 76, child),
    edit(865, 76, child),
    spinner(867, 76, child),
    checkBox("Depth of field", 352, 88, child),
    label("Distance:", labelId(settings::dof_distance), 100, child),
    edit(322, 100, child),
    spinner(354, 100, child),
    checkBox("Get from camera", 566, 112, child),
    label("Shutter:", labelId(settings::dof_shutter), 124, child),
    edit(358, 124, child),
    spinner(364, 124, child),
    label("Subdivs:", labelId(settings::dof_subdivs), 136, child),
    edit(368, 136, child),
    spinner(376, 136, child),
    label("Bias:", labelId(settings::dof_bias), 148, child),
    edit(1523, 148, child),
    spinner(1524, 148, child),
    checkBox("Sides on", 1528, 160, child),
    label("Sides num:", labelId(settings::dof_sides_num), 172, child),
    edit(1525, 172, child),
    spinner(1526, 172, child),
    label("Sides rotation:", labelId(settings::dof_sides_rotation), 184, child),
    edit(1530, 184, child),
    spinner(1531, 184, child),
    label("Anisotropy:", labelId(settings::dof_anisotropy), 196, child),
    edit(1533, 196, child),
    spinner(1534, 196, child),
    checkBox("Motion blur", 640, 208, child),
    label("Duration:", labelId(settings::moblur_duration), 220, child),
    edit(662, 220, child),
    spinner(663, 220, child),
    label("Interval center:", labelId(settings::moblur_intervalCenter), 232, child),
    edit(673, 232, child),
    spinner(675, 232, child),
    label("Geom samples:", labelId(settings::moblur_geomSamples), 244, child),
    edit(670, 244, child),
    spinner(671, 244, child),
    label("Prepass samples:", labelId(settings::moblur_prepassSamples), 256, child),
    edit(665, 256, child),
    spinner(666, 256, child),
    label("Qmc min samples:", labelId(settings::moblur_qmc_minSamples), 268, child),
    edit(642, 268, child),
    spinner(643, 268, child),
    checkBox("Geometry particles", 870, 280, child),
    label("Bias:", labelId(settings::moblur_bias), 292, child),
    edit(1429, 292, child),
    spinner(1431, 292, child),
};
inline constexpr auto camera = makeDialogResource<dialogTemplateWords(title, cameraControls)>(
    pageStyle, width, 308, title, cameraControls);

// 1429 and 1431 are also on the Camera page, as the edit field and spinner of moblur_bias; here
// they are the spinner of the amount and the "Relative" box. The text "pixels" is no parameter's
// caption, so it has an id of its own.
constexpr DialogControl displacementControls[] = {
    checkBox("Override host displacement", 1422, 4, child),
    label("Edge length:", labelId(settings::displacement_edgeLength), 16, child),
    edit(1423, 16, child),
    spinner(1424, 16, child),
    checkBox("View dependent", 1425, 28, child),
    label("Max subdivs:", labelId(settings::displacement_maxSubdivs), 40, child),
    edit(1426, 40, child),
    spinner(1428, 40, child),
    checkBox("Tight bounds", 1430, 52, child),
    label("Amount:", labelId(settings::displacement_amount), 64, child),
    edit(1427, 64, child),
    spinner(1429, 64, child),
    checkBox("Relative", 1431, 76, child),
    label("pixels", ids::displacementPixels, 88, child),
};
inline constexpr auto displacement = makeDialogResource<dialogTemplateWords(title, displacementControls)>(
    pageStyle, width, 104, title, displacementControls);

// The four hidden boxes share y = 244 with the "Justify:" label, which works only while they lack
// WS_VISIBLE. They still exist as windows, so there is a control to bind to. The lists for
// justification, previous render and region meaning are filled from fixedListTable and stored by
// the rollout; the region sequence list has no row there. The "Distributed rendering" group has
// noId, unlike the frame buffer's splitGroup, so it can't be addressed by an id of its own.
constexpr DialogControl systemControls[] = {
    checkBox("Distributed render", 536, 4, child),
    label("Raycaster max levels:", labelId(settings::system_raycaster_maxLevels), 16, child),
    edit(548, 16, child),
    spinner(550, 16, child),
    label("Raycaster min leaf size:", labelId(settings::system_raycaster_minLeafSize), 28, child),
    edit(524, 28, child),
    spinner(527, 28, child),
    label("Raycaster face level coeff:", labelId(settings::system_raycaster_faceLevelCoeff), 40, child),
    edit(519, 40, child),
    spinner(521, 40, child),
    label("Raycaster mem limit:", labelId(settings::system_raycaster_memLimit), 52, child),
    edit(1416, 52, child),
    spinner(1417, 52, child),
    label("Instanced objects:", labelId(settings::system_instancedObjects), 64, child),
    comboBox(20323, 64, child),
    label("Region x:", labelId(settings::system_region_x), 76, child),
    edit(551, 76, child),
    spinner(552, 76, child),
    label("Region y:", labelId(settings::system_region_y), 88, child),
    edit(553, 88, child),
    spinner(554, 88, child),
    checkBox("Region sequence reverse", 563, 100, child),
    checkBox("Region lock size", 1128, 112, child),
    checkBox("Frame stamp on", 875, 124, child),
    label("Stamp:", labelId(settings::system_frameStamp_string), 136, child),
    textField(874, 136, child),
    checkBox("Frame stamp full width", 1042, 148, child),
    checkBox("Work in camera space", 907, 160, child),
    checkBox("Check for missing files", 1065, 172, child),
    checkBox("Optimized atmospherics", 1092, 184, child),
    checkBox("Low thread priority", 1341, 196, child),
    checkBox("Kelo log show", 1338, 208, child),
    label("Kelo log level:", labelId(settings::system_keloLog_level), 220, child),
    edit(1339, 220, child),
    spinner(1340, 220, child),
    label("Log file:", labelId(settings::system_keloLog_file), 232, child),
    textField(20273, 232, child),
    checkBox("", 701, 244, hidden),
    checkBox("", 996, 244, hidden),
    checkBox("", 998, 244, hidden),
    checkBox("", 1004, 244, hidden),
    label("Justify:", labelId(settings::system_frameStamp_justify), 244, child),
    comboBox(ids::stampJustify, 256, child),
    button("Font...", ids::stampFont, 268),
    label("Previous render:", labelId(settings::system_previousRender), 280, child),
    comboBox(ids::previousRender, 292, child),
    label("Region W/H:", labelId(settings::system_region_meaning), 304, child),
    comboBox(ids::regionMeaning, 316, child),
    label("Region sequence:", labelId(settings::system_region_sequence), 328, child),
    comboBox(ids::regionSequence, 340, child),
    button("...", ids::logBrowse, 352),
    group("Distributed rendering", noId, 364),
    button("Settings...", ids::serverSettings, 376),
    button("Objects settings...", ids::objectSettings, 388),
    button("Lights settings...", ids::lightSettings, 400),
    button("Presets", ids::presets, 412),
};
inline constexpr auto system = makeDialogResource<dialogTemplateWords(title, systemControls)>(
    pageStyle, width, 428, title, systemControls);

// The plainest form of a page: two parameters with label, edit field and spinner on one row each,
// and nothing from ids. The height is 4 + 2 * 12 + 4 = 32.
constexpr DialogControl qmcGIControls[] = {
    label("Subdivs:", labelId(settings::qmcgi_subdivs), 4, child),
    edit(396, 4, child),
    spinner(400, 4, child),
    label("Depth:", labelId(settings::qmcgi_depth), 16, child),
    edit(433, 16, child),
    spinner(437, 16, child),
};
inline constexpr auto qmcGI = makeDialogResource<dialogTemplateWords(title, qmcGIControls)>(
    pageStyle, width, 32, title, qmcGIControls);

// The two "pixels" texts have separate ids, so one can change without the other. Lists 1477 and
// 1456 are filled from fixedListTable, list 999 is not. The name to load has the text field 1472;
// the one for automatic saving shows in lightCacheAutoSaveFile, and choosing it also turns
// lightcache_autoSave on.
constexpr DialogControl lightCacheControls[] = {
    label("Subdivs:", labelId(settings::lightcache_subdivs), 4, child),
    edit(1441, 4, child),
    spinner(1442, 4, child),
    label("Sample size:", labelId(settings::lightcache_sampleSize), 16, child),
    edit(1433, 16, child),
    spinner(1434, 16, child),
    label("Filter:", labelId(settings::lightcache_filter_type), 28, child),
    comboBox(1477, 28, child),
    label("Filter size:", labelId(settings::lightcache_filter_size), 40, child),
    edit(1435, 40, child),
    spinner(1436, 40, child),
    checkBox("Show calc phase", 1443, 52, child),
    checkBox("Store direct light", 1445, 64, child),
    label("Scale:", labelId(settings::lightcache_scale), 76, child),
    comboBox(1456, 76, child),
    label("Mode:", labelId(settings::lightcache_mode), 88, child),
    comboBox(999, 88, child),
    label("Load file name:", labelId(settings::lightcache_loadFileName), 100, child),
    textField(1472, 100, child),
    label("Interp. samples:", labelId(settings::lightcache_interpSamples), 112, child),
    edit(1447, 112, child),
    spinner(1449, 112, child),
    checkBox("Prefilter on", 1131, 124, child),
    label("Prefilter samples:", labelId(settings::lightcache_prefilter_samples), 136, child),
    edit(1459, 136, child),
    spinner(1461, 136, child),
    checkBox("Dont delete", 20285, 148, child),
    checkBox("Auto save", 20286, 160, child),
    checkBox("Switch to saved map", 20289, 172, child),
    checkBox("Use for glossy rays", 1128, 184, child),
    label("Num passes:", labelId(settings::lightcache_numPasses), 196, child),
    edit(1444, 196, child),
    spinner(1446, 196, child),
    checkBox("Adaptive tracing", 1448, 208, child),
    checkBox("Adaptive tracing dirs only", 1450, 220, child),
    label("pixels", ids::sampleSizePixels, 232, child),
    label("pixels", ids::filterSizePixels, 244, child),
    button("Save", ids::lightCacheSave, 256),
    button("Browse", ids::lightCacheBrowse, 268),
    label("<None>", ids::lightCacheAutoSaveFile, 280, child),
    button("Browse", ids::lightCacheAutoSaveBrowse, 292),
};
inline constexpr auto lightCache = makeDialogResource<dialogTemplateWords(title, lightCacheControls)>(
    pageStyle, width, 308, title, lightCacheControls);

// Of the three pages for a single sampler this is the one made when the dialog opens; the rollout
// table has atOpen off for the other two.
constexpr DialogControl fixedSamplerControls[] = {
    label("Subdivs:", labelId(settings::fixedRate_subdivs), 4, child),
    edit(530, 4, child),
    spinner(533, 4, child),
    checkBox("Rand", 546, 16, child),
};
inline constexpr auto fixedSampler = makeDialogResource<dialogTemplateWords(title, fixedSamplerControls)>(
    pageStyle, width, 32, title, fixedSamplerControls);

// The ids run in another order than the rows: the box has 20322 and stands above the threshold's
// 20320 and 20321. The Tab key follows the array, not the numbers.
constexpr DialogControl adaptiveQMCSamplerControls[] = {
    label("Base subdivs:", labelId(settings::twoLevel_baseSubdivs), 4, child),
    edit(244, 4, child),
    spinner(253, 4, child),
    label("Fine subdivs:", labelId(settings::twoLevel_fineSubdivs), 16, child),
    edit(226, 16, child),
    spinner(234, 16, child),
    checkBox("Show samples", 1128, 28, child),
    checkBox("Use qmcsampler thresh", 20322, 40, child),
    label("Threshold:", labelId(settings::twoLevel_threshold), 52, child),
    edit(20320, 52, child),
    spinner(20321, 52, child),
};
inline constexpr auto adaptiveQMCSampler = makeDialogResource<dialogTemplateWords(title, adaptiveQMCSamplerControls)>(
    pageStyle, width, 68, title, adaptiveQMCSamplerControls);

// The normal threshold's parameter has another name prefix than the rest of the page. That makes
// no difference to its label, since labelId needs nothing but the parameter id, which is unique
// over the blocks.
constexpr DialogControl adaptiveSubdivisionSamplerControls[] = {
    label("Min rate:", labelId(settings::adaptiveSubdivision_minRate), 4, child),
    edit(263, 4, child),
    spinner(506, 4, child),
    label("Max rate:", labelId(settings::adaptiveSubdivision_maxRate), 16, child),
    edit(509, 16, child),
    spinner(512, 16, child),
    label("Threshold:", labelId(settings::adaptiveSubdivision_threshold), 28, child),
    edit(515, 28, child),
    spinner(517, 28, child),
    checkBox("Rand", 564, 40, child),
    checkBox("Show samples", 1128, 52, child),
    checkBox("Outline", 756, 64, child),
    checkBox("Normal", 765, 76, child),
    label("Normal threshold:", labelId(settings::imageSamper_normal_threshold), 88, child),
    edit(726, 88, child),
    spinner(730, 88, child),
};
inline constexpr auto adaptiveSubdivisionSampler = makeDialogResource<dialogTemplateWords(title, adaptiveSubdivisionSamplerControls)>(
    pageStyle, width, 104, title, adaptiveSubdivisionSamplerControls);

// The picture becomes the hyperlink, sized to its bitmap.
constexpr DialogControl aboutControls[] = {
    {0x82, nullptr, "", ids::aboutPicture, child | SS_LEFT, 4, 4, 205, 270},
    {0x82, nullptr, "Kelo", ids::aboutVersion, child | SS_LEFT, 4, 278, 209, 8},
    {0x82, nullptr, "", ids::aboutNotice, child | SS_LEFT, 4, 290, 209, 48},
};
// The controls are written out without the row builders, because their heights differ. They stack
// with 4 units between them: the picture from 4 to 274, the version from 278 to 286, the notice
// from 290 to 338, and 4 more give 342. The notice's 48 units hold six lines of 8, so a longer
// text needs a taller control and page.
inline constexpr auto about = makeDialogResource<dialogTemplateWords(title, aboutControls)>(
    pageStyle, width, 342, title, aboutControls);

}  // namespace rollouttemplates
