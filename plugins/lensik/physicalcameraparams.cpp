/*
 * Defines the camera's parameters once, in parameterTable, and derives from it both the block
 * description for the host and the list of parameters on each rollout. Small helpers build a row
 * from the inside out: the value and its range first, then whether it can be animated, then its
 * control, then what it enables. The ID arrays link rows to the dialog controls in
 * lensikresources.cpp, and the item arrays name strings from the same resources. The descriptions
 * point into these arrays, so they need to live as long as the module.
 */
#include "physicalcameraparams.h"

#include "host/paramblockdesc.h"
#include "host/paramtable.h"

#include <vector>

namespace lensik {

namespace {

using namespace params;

// Spinners: the edit field's id, then the spinner's.
const int filmWidthIds[] = {1003, 1004}, focalLengthIds[] = {1009, 1010}, fNumberIds[] = {1018, 1019},
          zoomIds[] = {1012, 1013}, distortionIds[] = {1015, 1016}, targetDistanceIds[] = {1021, 1022},
          focusDistanceIds[] = {1026, 1027}, shutterSpeedIds[] = {1035, 1036}, shutterAngleIds[] = {1038, 1039},
          latencyIds[] = {1041, 1042}, isoIds[] = {1044, 1045}, shutterOffsetIds[] = {1047, 1048},
          lensShiftIds[] = {1050, 1051}, bladesNumberIds[] = {1055, 1056}, bladesRotationIds[] = {1062, 1063},
          centerBiasIds[] = {1059, 1060}, anisotropyIds[] = {1065, 1066}, subdivsIds[] = {1070, 1071},
          environmentNearIds[] = {1087, 1088}, environmentFarIds[] = {1090, 1091}, clipNearIds[] = {1081, 1082},
          clipFarIds[] = {1084, 1085};
// Single IDs are arrays too, so that the helpers below can take them by reference and deduce N.
const int specifyFocusId[] = {1024}, targetedId[] = {1005}, exposureId[] = {1029}, vignettingId[] = {1031},
          typeId[] = {1034}, whiteBalanceId[] = {1053}, useBladesId[] = {1057}, useDofId[] = {1073},
          useMoblurId[] = {1072}, distortionTypeId[] = {1055}, clipOnId[] = {1079}, horizonOnId[] = {1077},
          presetId[] = {1059};
// The order of items matters, as the stored value is a choice among them by position: the default
// stillCamera belongs to the first string. Reordering the strings would change the meaning of
// saved scenes.
const int typeItems[] = {stillCamString, movieCamString, videoCamString};
const int distortionTypeItems[] = {quadraticString, cubicString};
// Keep this order in step with the colours in whiteBalancePreset, where index 2 is the daylight
// colour.
const int presetItems[] = {customString, neutralString, daylightString};
// A check box's row names the parameters whose controls it enables; here specify_focus governs
// focus_distance.
const ParamID focusEnables[] = {focus_distance};
const ParamID bladesEnables[] = {blades_number};
const ParamID clipEnables[] = {clip_near, clip_far};

// Takes the default and both limits as plain floats and makes the parameter animatable, so a float
// row needs no further wrapping.
ParamDef floatParam(ParamID id, const char* name, ParamType2 type, float def, float low, float high) {
  return animatable(ranged(paramDef(id, name, type, floatValue(def)), floatValue(low), floatValue(high)));
}

// For scene distances without limits, such as the clip and environment ranges; the type is fixed
// to TYPE_WORLD.
ParamDef unrangedFloat(ParamID id, const char* name, float def) {
  return animatable(paramDef(id, name, TYPE_WORLD, floatValue(def)));
}

// Not animatable by itself. A row that should be, such as specify_focus or clip_on, wraps the
// result in animatable.
ParamDef boolParam(ParamID id, const char* name, bool on) { return paramDef(id, name, TYPE_BOOL, intValue(on)); }

// Limits the value but doesn't make it animatable, which suits choices and counts read once, such
// as type.
ParamDef intParam(ParamID id, const char* name, int def, int low, int high) {
  return ranged(paramDef(id, name, TYPE_INT, intValue(def)), intValue(low), intValue(high));
}

template <size_t N>
ParamDef spinner(ParamDef d, const int (&ids)[N], EditSpinnerType edit = EDITTYPE_FLOAT, float step = 0.0f) {
  return control(d, TYPE_SPINNER, ids, step, edit);
}

template <size_t N>
ParamDef checkBox(ParamDef d, const int (&ids)[N]) {
  return control(d, TYPE_SINGLECHEKBOX, ids);
}

// Stores a pointer to items, not a copy, so the array must outlive the definition; a local array
// would leave it dangling. M keeps the count equal to the array's length.
template <size_t N, size_t M>
ParamDef list(ParamDef d, const int (&ids)[N], const int (&items)[M]) {
  d = control(d, TYPE_INT_COMBOBOX, ids);
  d.item_count = static_cast<int>(M);
  d.items = items;
  return d;
}

// As with list, only the pointer is stored, so enables must have static storage.
template <size_t N>
ParamDef enabling(ParamDef d, const ParamID (&enables)[N]) {
  d.enable_ctrl_count = static_cast<int>(N);
  d.enable_ctrls = enables;
  return d;
}

// The table: each parameter's definition and the rollout that shows it (-1: none).
struct Row {
  ParamDef def;
  int map;
};

// Each call builds the whole table anew. The second number is the rollout: 0 basic, 1 bokeh, 2
// sampling, 3 miscellaneous. It must match the page that holds the row's control IDs, because the
// same ID can occur on two pages. Rows with -1, such as legacy_ISO, have no control. Row order
// counts as well, since rolloutParams keeps it.
std::vector<Row> parameterTable() {
  return {
      {spinner(floatParam(film_width, "film_width", TYPE_WORLD, 36.0f, 0.0f, 1e9f), filmWidthIds), 0},
      {spinner(floatParam(focal_length, "focal_length", TYPE_WORLD, 40.0f, 1e-6f, 1e9f), focalLengthIds), 0},
      {spinner(floatParam(f_number, "f_number", TYPE_FLOAT, 8.0f, 0.01f, 1e9f), fNumberIds), 0},
      {spinner(floatParam(zoom_factor, "zoom_factor", TYPE_FLOAT, 1.0f, 1e-6f, 1e9f), zoomIds), 0},
      {spinner(floatParam(distortion, "distortion", TYPE_FLOAT, 0.0f, -1e6f, 1e6f), distortionIds), 0},
      {spinner(floatParam(target_distance, "target_distance", TYPE_WORLD, 200.0f, 1e-6f, 1e9f), targetDistanceIds,
               EDITTYPE_UNIVERSE),
       0},
      {spinner(floatParam(focus_distance, "focus_distance", TYPE_WORLD, 200.0f, 1e-6f, 1e9f), focusDistanceIds,
               EDITTYPE_UNIVERSE),
       0},
      {enabling(checkBox(animatable(boolParam(specify_focus, "specify_focus", false)), specifyFocusId), focusEnables),
       0},
      {checkBox(boolParam(targeted, "targeted", true), targetedId), 0},
      {floatParam(dof_display_thresh, "dof_display_thresh", TYPE_FLOAT, 0.001f, 1e-9f, 1e9f), -1},
      {checkBox(boolParam(exposure, "exposure", true), exposureId), 0},
      {checkBox(boolParam(vignetting, "vignetting", true), vignettingId), 0},
      {spinner(floatParam(shutter_speed, "shutter_speed", TYPE_FLOAT, 200.0f, -1e9f, 1e9f), shutterSpeedIds), 0},
      {list(intParam(type, "type", stillCamera, 0, 3), typeId, typeItems), 0},
      {spinner(floatParam(shutter_angle, "shutter_angle", TYPE_FLOAT, 180.0f, 0.0f, 360.0f), shutterAngleIds), 0},
      {spinner(floatParam(latency, "latency", TYPE_FLOAT, 0.0f, -1e9f, 1e9f), latencyIds), 0},
      {spinner(floatParam(ISO, "ISO", TYPE_FLOAT, 100.0f, -1e9f, 1e9f), isoIds), 0},
      {spinner(floatParam(shutter_offset, "shutter_offset", TYPE_FLOAT, 0.0f, -360.0f, 360.0f), shutterOffsetIds), 0},
      {spinner(floatParam(lens_shift, "lens_shift", TYPE_FLOAT, 0.0f, -1e9f, 1e9f), lensShiftIds), 0},
      {control(animatable(paramDef(whiteBalance, "whiteBalance", TYPE_RGBA, pointValue(Point3(1.0f, 1.0f, 1.0f)))),
               TYPE_COLORSWATCH, whiteBalanceId),
       0},
      {enabling(checkBox(boolParam(use_blades, "use_blades", false), useBladesId), bladesEnables), 1},
      {spinner(intParam(blades_number, "blades_number", 5, 2, 20), bladesNumberIds, EDITTYPE_INT, 1.0f), 1},
      {spinner(floatParam(blades_rotation, "blades_rotation", TYPE_FLOAT, 0.0f, -1e6f, 1e6f), bladesRotationIds,
               EDITTYPE_FLOAT, 1.0f),
       1},
      {spinner(floatParam(center_bias, "center_bias", TYPE_FLOAT, 0.0f, -100.0f, 100.0f), centerBiasIds, EDITTYPE_FLOAT,
               0.1f),
       1},
      {spinner(floatParam(anisotropy, "anisotropy", TYPE_FLOAT, 0.0f, -0.9999f, 0.9999f), anisotropyIds, EDITTYPE_FLOAT,
               0.1f),
       1},
      {checkBox(boolParam(use_dof, "use_dof", false), useDofId), 2},
      {checkBox(boolParam(use_moblur, "use_moblur", false), useMoblurId), 2},
      {spinner(paramDef(subdivs, "subdivs", TYPE_INT, intValue(6)), subdivsIds, EDITTYPE_INT, 1.0f), 2},
      {list(paramDef(distortion_type, "distortion_type", TYPE_INT, intValue(0)), distortionTypeId, distortionTypeItems),
       0},
      {animatable(boolParam(lens_shift_auto, "lens_shift_auto", false)), -1},
      {spinner(unrangedFloat(environment_near, "environment_near", 0.0f), environmentNearIds, EDITTYPE_UNIVERSE), 3},
      {spinner(unrangedFloat(environment_far, "environment_far", 1000.0f), environmentFarIds, EDITTYPE_UNIVERSE), 3},
      {enabling(checkBox(animatable(boolParam(clip_on, "clip_on", false)), clipOnId), clipEnables), 3},
      {spinner(unrangedFloat(clip_near, "clip_near", 0.0f), clipNearIds, EDITTYPE_UNIVERSE), 3},
      {spinner(unrangedFloat(clip_far, "clip_far", 1000.0f), clipFarIds, EDITTYPE_UNIVERSE), 3},
      {checkBox(animatable(boolParam(horizon_on, "horizon_on", false)), horizonOnId), 3},
      {boolParam(legacy_ISO, "legacy_ISO", false), -1},
      {list(intParam(whiteBalance_preset, "whiteBalance_preset", 0, 0, 2), presetId, presetItems), 0},
      {boolParam(systemLightingUnits, "systemLightingUnits", true), -1},
  };
}

// Drops the rollout numbers, so the block's description also includes the rows that no rollout
// shows.
std::vector<ParamDef> definitions() {
  std::vector<ParamDef> defs;
  for (const Row& row : parameterTable()) defs.push_back(row.def);
  return defs;
}

}  // namespace

// The description is built on the first call, and the cd of that call is the one it is given.
// Later calls return the same object and ignore their argument.
ParamBlockDesc2& physicalCameraBlockDesc(ClassDesc2* cd) {
  static ParamBlockDesc2 desc(cameraBlockId, "KeloPhysicalCamera Parameters", 0, cd, P_AUTO_CONSTRUCT, cameraBlockRef,
                              basicDialogId, basicTitleString, definitions());
  return desc;
}

// map must lie from 0 to rolloutCount - 1. The reference stays valid, as the lists are built once
// and kept. For map 2 the result is use_dof, use_moblur and subdivs, in table order.
const std::vector<ParamID>& rolloutParams(int map) {
  static const std::vector<std::vector<ParamID>> shown = [] {
    // One list per rollout, made up front, so rolloutCount has to exceed the largest rollout
    // number in the table. The -1 rows are skipped below, since -1 as a size_t would be a huge
    // index.
    std::vector<std::vector<ParamID>> lists(rolloutCount);
    for (const Row& row : parameterTable())
      if (row.map >= 0) lists[size_t(row.map)].push_back(row.def.ID);
    return lists;
  }();
  return shown[size_t(map)];
}

::Color whiteBalancePreset(int index) {
  // Entries follow presetItems: custom, neutral, daylight. Custom has no colour of its own and
  // gives white, as neutral does.
  static const ::Color presets[whiteBalancePresetCount] = {
      {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {0.75f, 0.8863636f, 1.0f}};
  // An index outside the table, such as -1 or 3, gives the first entry, white.
  return index >= 0 && index < whiteBalancePresetCount ? presets[index] : presets[0];
}

}  // namespace lensik
