// lensik's resources: the four rollouts of the camera's parameters and the string table, in the
// table that the module exports for the host's resource loader.
#include "physicalcameraparams.h"

#include "foundation/dialogresource.h"

#include <windows.h>

#include <string>

namespace {

using namespace lensik;

// Every control helper below starts from this style, so a control that lacks WS_VISIBLE would need
// its own constant.
constexpr DWORD child = WS_CHILD | WS_VISIBLE;
// The 16-bit form of -1, the usual ID of a static control that no code looks up. Labels that pass
// their own ID can be found one by one; the others can't be told apart.
constexpr WORD noId = 0xFFFF;
constexpr short pageWidth = 108;
constexpr DWORD pageStyle = WS_CHILD | WS_VISIBLE;

// Labels fill the left of a row, padded with dots; fields the right.
constexpr DialogControl label(const char* text, short y, WORD id = noId) {
  // 0x82 is the dialog template's predefined code for a static control; 0x80 below is a button and
  // 0x85 a combo box. A label covers x 4 to 64, where the edit field starts.
  return {0x82, nullptr, text, id, static_cast<DWORD>(child | SS_LEFT), 4, y, 60, 8};
}
constexpr DialogControl edit(WORD id, short y) {
  // Class code 0 goes with a class named by string, here a custom control class, which must be
  // registered before the dialog is created. The field ends at 64 + 32 = 96, and its spinner fills
  // 97 to 104.
  return {0, "CustEdit", "", id, static_cast<DWORD>(child | WS_TABSTOP), 64, y, 32, 10};
}
constexpr DialogControl spinner(WORD id, short y) { return {0, "SpinnerControl", "", id, child, 97, y, 7, 10}; }
constexpr DialogControl checkBox(const char* text, WORD id, short y, short x = 4) {
  return {0x80, nullptr, text, id, static_cast<DWORD>(child | WS_TABSTOP | BS_AUTOCHECKBOX), x, y, 100, 10};
}
constexpr DialogControl comboBox(WORD id, short y) {
  // The height of 60 includes the dropped list, not just the closed box; with a row's height of 10
  // the list would have no room to open.
  return {0x85, nullptr, "", id, static_cast<DWORD>(child | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST), 54, y, 50, 60};
}
constexpr DialogControl swatch(WORD id, short y) {
  return {0, "ColorSwatch", "", id, static_cast<DWORD>(child | WS_TABSTOP), 64, y, 40, 10};
}
constexpr DialogControl button(const char* text, WORD id, short y) {
  return {0x80, nullptr, text, id, static_cast<DWORD>(child | WS_TABSTOP | BS_PUSHBUTTON), 4, y, 100, 12};
}

// The numeric IDs must agree with the ID arrays in physicalcameraparams.cpp, which bind parameters
// to controls: film_width, for example, is bound to edit 1003 and spinner 1004. Changing a number
// here alone cuts the control off from its parameter.
constexpr DialogControl basicControls[] = {
    checkBox("", 1005, 4),
    label("targeted...........", 4, targetedLabelId),
    label("film gate (mm).....", 16), edit(1003, 16), spinner(1004, 16),
    label("focal length (mm)..", 28), edit(1009, 28), spinner(1010, 28),
    label("zoom factor........", 40), edit(1012, 40), spinner(1013, 40),
    label("distortion.........", 52), edit(1015, 52), spinner(1016, 52),
    label("f-number...........", 64), edit(1018, 64), spinner(1019, 64),
    label("target distance....", 76, targetDistanceLabelId), edit(1021, 76), spinner(1022, 76),
    checkBox("specify focus", 1024, 88),
    label("focus distance.....", 100), edit(1026, 100), spinner(1027, 100),
    checkBox("exposure", 1029, 112),
    checkBox("vignetting", 1031, 124),
    label("type...............", 136), comboBox(1034, 136),
    label("shutter speed (s^-1)", 148, shutterSpeedLabelId), edit(1035, 148), spinner(1036, 148),
    label("shutter angle (deg)", 160, shutterAngleLabelId), edit(1038, 160), spinner(1039, 160),
    label("latency (s)........", 172, latencyLabelId), edit(1041, 172), spinner(1042, 172),
    label("film speed (ISO)...", 184), edit(1044, 184), spinner(1045, 184),
    label("shutter offset (deg)", 196, shutterOffsetLabelId), edit(1047, 196), spinner(1048, 196),
    label("vertical shift.....", 208), edit(1050, 208), spinner(1051, 208),
    label("white balance......", 220), comboBox(1059, 220),
    label("distortion type....", 232), comboBox(1055, 232),
    button("Guess vertical shift", guessShiftButtonId, 246),
    label("custom balance.....", 262), swatch(1053, 262),
};

// IDs need to be unique only within one page, since each page is a dialog of its own. 1055 is the
// blade count's edit field here and the distortion type's combo box on the basic page; 1059 is
// shared in the same way.
constexpr DialogControl bokehControls[] = {
    checkBox("blades", 1057, 4), edit(1055, 4), spinner(1056, 4),
    label("center bias........", 16), edit(1059, 16), spinner(1060, 16),
    label("rotation (deg).....", 28), edit(1062, 28), spinner(1063, 28),
    label("anisotropy.........", 40), edit(1065, 40), spinner(1066, 40),
};

constexpr DialogControl samplingControls[] = {
    checkBox("depth-of-field", 1073, 4),
    checkBox("motion blur", 1072, 16),
    label("subdivs............", 28), edit(1070, 28), spinner(1071, 28),
};

constexpr DialogControl miscControls[] = {
    checkBox("horizon line", 1077, 4),
    checkBox("clipping", 1079, 16),
    label("near clipping range", 28), edit(1081, 28), spinner(1082, 28),
    label("far clipping range.", 40), edit(1084, 40), spinner(1085, 40),
    label("near env plane.....", 52), edit(1087, 52), spinner(1088, 52),
    label("far env range......", 64), edit(1090, 64), spinner(1091, 64),
};

// Pages take their title from the string table, not the template.
constexpr const char pageTitle[] = "";

// The word count is a template argument, so it has to be known at compile time and be computed
// from the same title and controls that are then passed in. Page heights are set by hand: the last
// bokeh row ends at 40 + 10 = 50 and its page is 56 high, so a new row needs a larger height too.
constexpr auto basicPage = makeDialogResource<dialogTemplateWords(pageTitle, basicControls)>(
    pageStyle, pageWidth, 326, pageTitle, basicControls);
constexpr auto bokehPage = makeDialogResource<dialogTemplateWords(pageTitle, bokehControls)>(
    pageStyle, pageWidth, 56, pageTitle, bokehControls);
constexpr auto samplingPage = makeDialogResource<dialogTemplateWords(pageTitle, samplingControls)>(
    pageStyle, pageWidth, 44, pageTitle, samplingControls);
constexpr auto miscPage = makeDialogResource<dialogTemplateWords(pageTitle, miscControls)>(
    pageStyle, pageWidth, 86, pageTitle, miscControls);

// The entry keeps a pointer into resource.words, so the page must have static storage, as the four
// pages above do. words must be a true array as well, because sizeof gives the size in bytes.
template <class Resource>
constexpr kwin32::ModuleResource dialog(WORD id, const Resource& resource) {
  return {kwin32::resourceTypeDialog, id, resource.words, sizeof resource.words};
}

// The size of a string entry is its count of characters without the terminating null, so "Custom"
// gives 6.
constexpr kwin32::ModuleResource text(WORD id, const char* literal) {
  return {kwin32::resourceTypeString, id, literal, static_cast<DWORD>(std::char_traits<char>::length(literal))};
}

const kwin32::ModuleResource resources[] = {
    dialog(basicDialogId, basicPage),
    dialog(bokehDialogId, bokehPage),
    dialog(samplingDialogId, samplingPage),
    dialog(miscDialogId, miscPage),
    text(basicTitleString, "Basic parameters"),
    text(stillCamString, "Still cam"),
    text(movieCamString, "Movie cam"),
    text(videoCamString, "Video cam"),
    text(bokehTitleString, "Bokeh effects"),
    text(samplingTitleString, "Sampling"),
    text(quadraticString, "Quadratic"),
    text(cubicString, "Cubic"),
    text(miscTitleString, "Miscellaneous"),
    text(customString, "Custom"),
    text(neutralString, "Neutral"),
    text(daylightString, "Daylight"),
};

}  // namespace

// The count comes from the array itself, so a new entry in resources is exported without another
// change here.
KWIN32_MODULE_RESOURCE_TABLE = {
    static_cast<int>(std::size(resources)), resources};
