/*
 * Describes the parameters of the KeloMtl material to the host, starting from tables of rows.
 * Small row builders fill one list per parameter block, and blockTable gathers those lists once
 * and keeps them for the rest of the run. The class descriptor turns each row into a ParamDef and
 * hooks up the rollout procedures. cachedParams takes from the same table the link between a
 * parameter and its KeloMtlCache member, and keloMtlStrings takes the titles and display names.
 * The ParamDefs point into the table's rows, so the table must stay unchanged once it is built.
 */
#include "materials/kelomtldesc.h"

#include "foundation/moduleinstance.h"
#include "host/irendparams.h"
#include "host/mtl.h"
#include "host/paramblockdesc.h"
#include "materials/kelomtl.h"
#include "materials/kelomtlparams.h"
#include "materials/krendercompatibility.h"

#include <memory>

namespace kelomtl {

// The position in this table is the slot number that mapDefinitionOrder, legacyRows and the id
// helpers work with, so moving an entry changes which parameters it describes. A null multiplier
// name, as in the environment entry, means the slot has a map and a switch but no multiplier.
const MapSlot mapSlots[slotCount] = {
    {"Diffuse map", "Diffuse", "texmap_diffuse", "texmap_diffuse_on", "texmap_diffuse_multiplier", 754, 739, 444,
     447, 100.0f, 0.0f, 100.0f, 1376},
    {"Reflect map", "Reflect", "texmap_reflection", "texmap_reflection_on", "texmap_reflection_multiplier", 769, 764,
     450, 453, 100.0f, 0.0f, 100.0f, 1377},
    {"Refract map", "Refract", "texmap_refraction", "texmap_refraction_on", "texmap_refraction_multiplier", 776, 772,
     457, 461, 100.0f, 0.0f, 100.0f, 1380},
    {"Bump map", "Bump", "texmap_bump", "texmap_bump_on", "texmap_bump_multiplier", 795, 791, 481, 487, 30.0f,
     -1000.0f, 1000.0f, 0},
    {"Refl. gloss.", "RGlossiness", "texmap_reflectionGlossiness", "texmap_reflectionGlossiness_on",
     "texmap_reflectionGlossiness_multiplier", 783, 779, 466, 471, 100.0f, 0.0f, 100.0f, 1378},
    {"Refr. gloss.", "Glossiness", "texmap_refractionGlossiness", "texmap_refractionGlossiness_on",
     "texmap_refractionGlossiness_multiplier", 788, 785, 474, 477, 100.0f, 0.0f, 100.0f, 1381},
    {"Displacement", "Displace", "texmap_displacement", "texmap_displacement_on", "texmap_displacement_multiplier",
     816, 812, 492, 494, 100.0f, -1000.0f, 1000.0f, 0},
    {"Environment", "Environment", "texmap_environment", "texmap_environment_on", nullptr, 834, 831, 0, 0, 0.0f, 0.0f,
     0.0f, 0},
    {"Translucency", "Translucent", "texmap_translucent", "texmap_translucent_on", "texmap_translucent_multiplier", 797,
     793, 485, 491, 100.0f, 0.0f, 100.0f, 1383},
    {"IOR", "IOR", "texmap_refractionIOR", "texmap_refractionIOR_on", "texmap_refractionIOR_multiplier", 790, 787, 476,
     479, 100.0f, 0.0f, 100.0f, 1382},
    {"Hilight gloss", "HGlossiness", "texmap_hilightGlossiness", "texmap_hilightGlossiness_on",
     "texmap_hilightGlossiness_multiplier", 1517, 1516, 1514, 1515, 100.0f, 0.0f, 100.0f, 1518},
    {"Fresnel IOR", "Fresnel IOR", "texmap_reflectionIOR", "texmap_reflectionIOR_on", "texmap_reflectionIOR_multiplier",
     792, 789, 478, 480, 100.0f, 0.0f, 100.0f, 1387},
    {"Opacity", "Opacity", "texmap_opacity", "texmap_opacity_on", "texmap_opacity_multiplier", 798, 794, 486, 493,
     100.0f, 0.0f, 100.0f, 0},
};

// Order in which mapsRows defines the slots; it differs from the slot numbers in that slot 9
// follows slot 5 and slot 8 comes before slot 7. Each slot has to appear exactly once: a missing
// one would lose its parameters, a repeated one would define the same ids twice.
const int mapDefinitionOrder[slotCount] = {0, 1, 2, 3, 4, 5, 9, 6, 8, 7, 10, 11, 12};

namespace {

// Display name id that toParamDef gives to each parameter of the legacy block in place of
// displayNameId.
constexpr int notUsedStringId = 73;

// One parameter of a block: its definition as the host reads it, with the arrays it points to.
struct Row {
  // Has to be unique among the non-legacy blocks too, because displayNameId derives the string id
  // from it without knowing the block.
  ParamID id = 0;
  const char *name = "";
  ParamType2 type = TYPE_INT;
  int flags = 0;
  PB2Value def{};
  bool hasRange = false;
  // Limits that count only while hasRange is set; toParamDef copies them either way.
  PB2Value low{}, high{};
  // The default suits the spinner builders, so a builder for another kind of control has to
  // replace it.
  ControlType2 ctrl = TYPE_SPINNER;
  // Dialog control ids: the edit field then the spinner, a single box, swatch or map button, or
  // one id per radio button. Empty means the parameter shows no control.
  std::vector<int> ctrls;
  float scale = 0.0f;
  // String table ids of the list entries, in value order; their texts are in keloMtlStrings.
  std::vector<int> items;
  EditSpinnerType spinType = EDITTYPE_FLOAT;
  // Null: the display name is the internal name.
  const char *displayName = nullptr;
  // The KeloMtlCache member that receives the value. It stays empty for the map, interpolation and
  // legacy rows, which cachedParams does not list.
  CacheField field;
  // Reference number of a texture map held by the material; -1 on rows that hold no reference.
  int refno = -1;
};

// Sets the member that int and bool parameters are read through. A default or limit built with the
// wrong helper would be read as a different type, so the helper has to match the row's type.
PB2Value intValue(int i) {
  PB2Value v;
  v.i = i;
  return v;
}

PB2Value floatValue(float f) {
  PB2Value v;
  v.f = f;
  return v;
}

// Colours travel as a Point3 even though their parameter type is TYPE_RGBA.
PB2Value colourValue(float r, float g, float b) {
  PB2Value v;
  v.p = Point3(r, g, b);
  return v;
}

constexpr int anim = P_ANIMATABLE;

// Common start of the row builders. Range, controls, display name, cache field and reference
// number keep their defaults until the caller sets them.
Row makeRow(ParamID id, const char *name, ParamType2 type, int flags, PB2Value def) {
  Row row;
  row.id = id;
  row.name = name;
  row.type = type;
  row.flags = flags;
  row.def = def;
  return row;
}

// Takes the row by value and returns the changed copy, so it can wrap the result of another
// builder, as legacyRows does to limit a check box to 0..1.
Row ranged(Row row, PB2Value low, PB2Value high) {
  row.hasRange = true;
  row.low = low;
  row.high = high;
  return row;
}

// A swatch id of 0 leaves the row without a control. Colours are animatable unless the caller
// passes other flags, as legacyRows does for id 28.
Row colour(ParamID id, const char *name, float r, float g, float b, int swatch, CacheField field,
           const char *displayName = nullptr, int flags = anim) {
  Row row = makeRow(id, name, TYPE_RGBA, flags, colourValue(r, g, b));
  row.ctrl = TYPE_COLORSWATCH;
  if (swatch != 0)
    row.ctrls = {swatch};
  row.displayName = displayName;
  row.field = field;
  return row;
}

// The flags come before the default value here, unlike in intSpinner, where they are last. An edit
// id of 0 drops both controls whatever the spinner id is; addSlotRows relies on this for legacy
// rows.
Row floatSpinner(ParamID id, const char *name, int flags, float def, float low, float high, int edit, int spinner,
                 float scale, CacheField field, const char *displayName = nullptr, ParamType2 type = TYPE_FLOAT) {
  Row row = ranged(makeRow(id, name, type, flags, floatValue(def)), floatValue(low), floatValue(high));
  if (edit != 0)
    row.ctrls = {edit, spinner};
  row.scale = scale;
  // A world-space length is edited in scene units, so its edit field needs the universe type; the
  // translucency thickness is such a row.
  row.spinType = type == TYPE_WORLD ? EDITTYPE_UNIVERSE : EDITTYPE_FLOAT;
  row.displayName = displayName;
  row.field = field;
  return row;
}

// Not animatable unless flags are given. There is no argument for a display name, so rows that
// need one set it on the returned row.
Row intSpinner(ParamID id, const char *name, int def, int low, int high, int edit, int spinner, CacheField field,
               int flags = 0) {
  Row row = ranged(makeRow(id, name, TYPE_INT, flags, intValue(def)), intValue(low), intValue(high));
  if (edit != 0)
    row.ctrls = {edit, spinner};
  row.spinType = EDITTYPE_INT;
  row.field = field;
  return row;
}

// The value is stored as an int although the type is TYPE_BOOL. A box id of 0 gives a row without
// a control, which legacyRows uses.
Row checkBox(ParamID id, const char *name, int def, int box, CacheField field, const char *displayName = nullptr) {
  Row row = makeRow(id, name, TYPE_BOOL, 0, intValue(def));
  row.ctrl = TYPE_SINGLECHEKBOX;
  if (box != 0)
    row.ctrls = {box};
  row.displayName = displayName;
  row.field = field;
  return row;
}

// A list whose items the host fills from the string table, or (without items) the rollout's
// procedure fills and binds.
Row comboBox(ParamID id, const char *name, int flags, int def, int low, int high, int box, std::vector<int> items,
             CacheField field, const char *displayName = nullptr) {
  Row row = ranged(makeRow(id, name, TYPE_INT, flags, intValue(def)), intValue(low), intValue(high));
  // Without items the box id is dropped and the row names no control, so the host does not bind
  // the list itself. This is the case for brdf_type and preservationMode.
  if (!items.empty()) {
    row.ctrl = TYPE_INT_COMBOBOX;
    row.ctrls = {box};
    row.items = std::move(items);
  }
  row.displayName = displayName;
  row.field = field;
  return row;
}

// Needs one button for each value from low to high, in value order, since the position selects the
// value and not the id. For anisotropy_derivation, listed as 1372 then 1371, value 0 is button
// 1372 and value 1 is button 1371.
Row radioButtons(ParamID id, const char *name, int def, int low, int high, std::vector<int> buttons, CacheField field,
                 const char *displayName) {
  Row row = ranged(makeRow(id, name, TYPE_INT, 0, intValue(def)), intValue(low), intValue(high));
  row.ctrl = TYPE_RADIO;
  row.ctrls = std::move(buttons);
  row.displayName = displayName;
  row.field = field;
  return row;
}

// Ties a row to its cache member through a pointer to member. Parameter ids and cache members
// share their names, and the qualified form makes sure the member is meant.
#define FIELD(member) CacheField(&KeloMtlCache::member)

// Some limits protect later arithmetic: the scatter coefficient stops at 0.99999 so that 1 / (1 -
// s)^3.5 in the cache stays finite, and both IORs start at 0.000001 so that they cannot reach
// zero. The order of the rows is also their order in the block and in cachedParams.
std::vector<Row> basicRows() {
  return {
      colour(diffuse, "diffuse", 0.5f, 0.5f, 0.5f, 721, FIELD(diffuse)),
      floatSpinner(diffuse_roughness, "diffuse_roughness", anim, 0.0f, 0.0f, 1.0f, 415, 417, 0.1f,
                   FIELD(diffuse_roughness)),
      colour(reflection, "reflection", 0.0f, 0.0f, 0.0f, 725, FIELD(reflection)),
      floatSpinner(reflection_glossiness, "reflection_glossiness", anim, 1.0f, 0.0f, 1.0f, 407, 410, 0.0f,
                   FIELD(reflection_glossiness)),
      floatSpinner(hilight_glossiness, "hilight_glossiness", anim, 1.0f, 0.0f, 1.0f, 409, 412, 0.0f,
                   FIELD(hilight_glossiness)),
      intSpinner(reflection_subdivs, "reflection_subdivs", 8, 1, 1000, 330, 362, FIELD(reflection_subdivs)),
      checkBox(reflection_fresnel, "reflection_fresnel", 0, 800, FIELD(reflection_fresnel)),
      intSpinner(reflection_maxDepth, "reflection_maxDepth", 5, 1, 1000, 414, 416, FIELD(reflection_maxDepth)),
      colour(reflection_exitColor, "reflection_exitColor", 0.0f, 0.0f, 0.0f, 316, FIELD(reflection_exitColor),
             "reflect_exitColor"),
      checkBox(reflection_useInterpolation, "reflection_useInterpolation", 0, 1348,
               FIELD(reflection_useInterpolation), "useInterpolation"),
      floatSpinner(reflection_ior, "reflection_ior", anim, 1.6f, 0.000001f, 100.0f, 345, 383, 0.1f,
                   FIELD(reflection_ior)),
      checkBox(reflection_lockGlossiness, "reflection_lockGlossiness", 1, 1128, FIELD(reflection_lockGlossiness)),
      checkBox(reflection_lockIOR, "reflection_lockIOR", 1, 20281, FIELD(reflection_lockIOR)),
      colour(refraction, "refraction", 0.0f, 0.0f, 0.0f, 729, FIELD(refraction)),
      floatSpinner(refraction_glossiness, "refraction_glossiness", anim, 1.0f, 0.0f, 1.0f, 429, 431, 0.0f,
                   FIELD(refraction_glossiness)),
      intSpinner(refraction_subdivs, "refraction_subdivs", 8, 1, 1000, 340, 374, FIELD(refraction_subdivs)),
      floatSpinner(refraction_ior, "refraction_ior", anim, 1.6f, 0.000001f, 100.0f, 344, 382, 0.1f,
                   FIELD(refraction_ior)),
      colour(refraction_fogColor, "refraction_fogColor", 1.0f, 1.0f, 1.0f, 286, FIELD(refraction_fogColor)),
      floatSpinner(refraction_fogMult, "refraction_fogMult", anim, 1.0f, 0.0f, 1e9f, 424, 427, 0.0f,
                   FIELD(refraction_fogMult), "refraction_fogMultiplier"),
      floatSpinner(refraction_fogBias, "refraction_fogBias", anim, 0.0f, -1e9f, 1e9f, 425, 428, 0.0f,
                   FIELD(refraction_fogBias)),
      checkBox(refraction_affectShadows, "refraction_affectShadows", 0, 908, FIELD(refraction_affectShadows)),
      checkBox(refraction_affectAlpha, "refraction_affectAlpha", 0, 1331, FIELD(refraction_affectAlpha)),
      intSpinner(refraction_maxDepth, "refraction_maxDepth", 5, 1, 1000, 435, 439, FIELD(refraction_maxDepth)),
      colour(refraction_exitColor, "refraction_exitColor", 0.0f, 0.0f, 0.0f, 320, FIELD(refraction_exitColor),
             "refract_exitColor"),
      checkBox(refraction_useExitColor, "refraction_useExitColor", 0, 1345, FIELD(refraction_useExitColor),
               "refract_useExitColor"),
      checkBox(refraction_useInterpolation, "refraction_useInterpolation", 0, 1350,
               FIELD(refraction_useInterpolation)),
      comboBox(translucency_on, "translucency_on", anim, 0, 0, 3, 999, {9, 11, 13, 1655}, FIELD(translucency_on),
               "translucency_type"),
      floatSpinner(translucency_thickness, "translucency_thickness", anim, 1000.0f, 0.0f, 1e6f, 418, 421, 0.0f,
                   FIELD(translucency_thickness), nullptr, TYPE_WORLD),
      floatSpinner(translucency_scatterCoeff, "translucency_scatterCoeff", anim, 0.0f, 0.0f, 0.99999f, 507, 510, 0.0f,
                   FIELD(translucency_scatterCoeff)),
      floatSpinner(translucency_fbCoeff, "translucency_fbCoeff", anim, 1.0f, 0.0f, 1.0f, 513, 520, 0.0f,
                   FIELD(translucency_fbCoeff)),
      floatSpinner(translucency_multiplier, "translucency_multiplier", anim, 1.0f, 0.0f, 1e6f, 500, 503, 0.1f,
                   FIELD(translucency_multiplier)),
      colour(translucency_color, "translucency_color", 1.0f, 1.0f, 1.0f, 731, FIELD(translucency_color),
             "translucent_color"),
  };
}

// brdf_type gets an empty item list, so its rollout procedure has to fill and bind box 733. Its
// values still run from 0 to 2, with 1 as the default.
std::vector<Row> brdfRows() {
  return {
      comboBox(brdf_type, "brdf_type", 0, 1, 0, 2, 733, {}, FIELD(brdf_type)),
      floatSpinner(anisotropy, "anisotropy", anim, 0.0f, -1.0f, 1.0f, 1344, 1346, 0.1f, FIELD(anisotropy),
                   "brdf_anisotropy"),
      floatSpinner(anisotropy_rotation, "anisotropy_rotation", anim, 0.0f, -10000.0f, 10000.0f, 1347, 1349, 1.0f,
                   FIELD(anisotropy_rotation), "brdf_anisotropy_rotation"),
      radioButtons(anisotropy_derivation, "anisotropy_derivation", 0, 0, 1, {1372, 1371}, FIELD(anisotropy_derivation),
                   "brdf_anisotropy_derivation"),
      radioButtons(anisotropy_axis, "anisotropy_axis", 2, 0, 2, {1373, 1374, 1375}, FIELD(anisotropy_axis),
                   "brdf_anisotropy_axis"),
      [] {
        // Built in a lambda because the display name has to be set after intSpinner returns.
        Row row = intSpinner(anisotropy_channel, "anisotropy_channel", 1, 1, 100, 1342, 1343, FIELD(anisotropy_channel));
        row.displayName = "brdf_anisotropy_channel";
        return row;
      }(),
  };
}

std::vector<Row> optionsRows() {
  return {
      // Check box 822 is not in the options dialog, so the parameter shows no control.
      checkBox(option_traceDiffuse, "option_traceDiffuse", 0, 822, FIELD(option_traceDiffuse)),
      checkBox(option_traceReflection, "option_traceReflection", 1, 804, FIELD(option_traceReflection)),
      checkBox(option_traceRefraction, "option_traceRefraction", 1, 808, FIELD(option_traceRefraction)),
      checkBox(option_doubleSided, "option_doubleSided", 1, 514, FIELD(option_doubleSided)),
      checkBox(option_reflectOnBack, "option_reflectOnBack", 0, 518, FIELD(option_reflectOnBack)),
      checkBox(option_useIrradMap, "option_useIrradMap", 1, 819, FIELD(option_useIrradMap)),
      [] {
        Row row = comboBox(option_traceDiffuseAndGlossy, "option_traceDiffuseAndGlossy", 0, 1, 0, 2, 1004,
                           {1564, 1565, 1566}, FIELD(option_traceDiffuseAndGlossy));
        // comboBox sets the range 0..2, but this parameter is defined without one; the three items
        // alone show which values it takes.
        row.hasRange = false;
        return row;
      }(),
      floatSpinner(option_cutOff, "option_cutOff", 0, 0.01f, 0.0f, 1.0f, 496, 498, 1.0f, FIELD(option_cutOff)),
      comboBox(preservationMode, "preservationMode", 0, 0, 0, 1, 1003, {}, FIELD(preservationMode)),
      [] {
        Row row = intSpinner(option_evironment_priority, "option_evironment_priority", 0, -1000, 1000, 497, 499,
                             FIELD(option_evironment_priority));
        // The display name is spelled differently from the internal name, so it is set separately
        // after intSpinner returns.
        row.displayName = "option_environment_priority";
        return row;
      }(),
  };
}

// The map, switch and multiplier of one slot; legacy rows have no controls.
void addSlotRows(std::vector<Row> &rows, int slot, bool withControls) {
  // The rows go in as map, switch, multiplier, and all three ids are derived from the slot number.
  // None of them has a cache field.
  const MapSlot &s = mapSlots[slot];
  // The IOR slot's display names are shorter than its internal names: texmap_refractionIOR is
  // shown as texmap_ior.
  const bool ior = slot == iorSlot;
  // P_OWNERS_REF leaves the reference to the texture with the material rather than the block, so
  // the row must also carry the material's reference number for the slot.
  Row map = makeRow(texmapId(slot), s.texmapName, TYPE_TEXMAP, P_OWNERS_REF, {});
  map.refno = mapRef(slot);
  map.ctrl = TYPE_TEXMAPBUTTON;
  map.displayName = ior ? "texmap_ior" : nullptr;
  // Switches default to on, so a newly assigned map takes effect without a further step. checkBox
  // has already stored the control id, which is why legacy rows have to clear it below.
  Row on = checkBox(mapOnId(slot), s.onName, 1, s.checkBox, {}, ior ? "texmap_ior_on" : nullptr);
  if (withControls)
    map.ctrls = {s.mapButton};
  else
    on.ctrls.clear();
  rows.push_back(std::move(map));
  rows.push_back(std::move(on));
  // The environment slot ends here with two rows.
  if (s.multiplierName == nullptr)
    return;
  // Passing 0 as the edit id is enough to remove both controls from a legacy row.
  Row multiplier = floatSpinner(mapMultiplierId(slot), s.multiplierName, anim, s.multiplierDefault, s.multiplierLow,
                                s.multiplierHigh, withControls ? s.edit : 0, s.spinner, 1.0f, {},
                                ior ? "texmap_ior_multiplier" : nullptr);
  rows.push_back(std::move(multiplier));
}

// Twelve slots give three rows and the environment slot two, so the block has 38 parameters.
std::vector<Row> mapsRows() {
  std::vector<Row> rows;
  for (int slot : mapDefinitionOrder)
    addSlotRows(rows, slot, true);
  return rows;
}

// Builds both interpolation blocks from one layout. The ids are counted from the minimum rate: +1
// maximum rate, +2 colour threshold, +3 normal threshold, +4 samples. The reflect and refract ids
// must therefore be consecutive and in this same order; inserting an id in between would shift the
// rest onto the wrong parameters.
std::vector<Row> interpolationRows(bool reflect) {
  const ParamID base = reflect ? reflect_minRate : refract_minRate;
  auto name = [reflect](const char *reflectName, const char *refractName) { return reflect ? reflectName : refractName; };
  // Picks the edit and spinner ids for the block being built. For the minimum rate this gives 1351
  // and 1352 for reflection, 1353 and 1358 for refraction.
  auto ids = [reflect](int reflectEdit, int reflectSpinner, int refractEdit, int refractSpinner) {
    return reflect ? std::pair{reflectEdit, reflectSpinner} : std::pair{refractEdit, refractSpinner};
  };
  auto [minEdit, minSpinner] = ids(1351, 1352, 1353, 1358);
  auto [maxEdit, maxSpinner] = ids(1361, 1362, 1354, 1357);
  auto [samplesEdit, samplesSpinner] = ids(522, 525, 1368, 1369);
  auto [colorEdit, colorSpinner] = ids(1363, 1364, 1355, 1356);
  auto [normalEdit, normalSpinner] = ids(1365, 1366, 1359, 1360);
  return {
      intSpinner(base, name("reflect_minRate", "refract_minRate"), -1, -10, 10, minEdit, minSpinner, {}),
      intSpinner(static_cast<ParamID>(base + 1), name("reflect_maxRate", "refract_maxRate"), -1, -10, 10, maxEdit,
                 maxSpinner, {}),
      intSpinner(static_cast<ParamID>(base + 4), name("reflect_interpSamples", "refract_interpSamples"), 20, 1, 1000,
                 samplesEdit, samplesSpinner, {}),
      floatSpinner(static_cast<ParamID>(base + 2), name("reflect_colorThreshold", "refract_colorThreshold"), 0, 0.25f,
                   0.0f, 1.0f, colorEdit, colorSpinner, 0.1f, {}, name("reflect_clrThresh", "refract_clrThresh")),
      floatSpinner(static_cast<ParamID>(base + 3), name("reflect_normalThreshold", "refract_normalThreshold"), 0, 0.4f,
                   0.0f, 1.0f, normalEdit, normalSpinner, 0.1f, {}, name("reflect_nrmThresh", "refract_nrmThresh")),
  };
}

// The oldest layout's block: no names, no controls, "notUsed" for every display name.
std::vector<Row> legacyRows() {
  // Legacy colours are greys, so one value serves all three components.
  auto colourRow = [](ParamID id, float v, int flags = anim) { return colour(id, "", v, v, v, 0, {}, nullptr, flags); };
  auto floatRow = [](ParamID id, float def, float low, float high, int flags) {
    return floatSpinner(id, "", flags, def, low, high, 0, 0, 0.0f, {});
  };
  auto intRow = [](ParamID id, int def, int low, int high) { return intSpinner(id, "", def, low, high, 0, 0, {}); };
  auto boolRow = [](ParamID id, int def) { return checkBox(id, "", def, 0, {}); };
  // Defaults and types here belong to the old layout and differ from the current blocks:
  // subdivisions start at 16 instead of 8, the translucency thickness at 1e6 instead of 1000, and
  // option_traceDiffuseAndGlossy is a plain switch instead of a list of three. Don't bring them in
  // line with basicRows or optionsRows.
  std::vector<Row> rows = {
      colourRow(diffuse, 0.5f),
      colourRow(reflection, 0.0f),
      floatRow(reflection_glossiness, 1.0f, 0.0f, 1.0f, anim),
      intRow(reflection_subdivs, 16, 1, 1000),
      boolRow(reflection_fresnel, 0),
      intRow(reflection_maxDepth, 5, 1, 1000),
      colourRow(refraction, 0.0f),
      floatRow(refraction_glossiness, 1.0f, 0.0f, 1.0f, anim),
      intRow(refraction_subdivs, 16, 1, 1000),
      floatRow(refraction_ior, 1.6f, 0.000001f, 100.0f, anim),
      colourRow(refraction_fogColor, 1.0f),
      [] {
        Row row = floatSpinner(refraction_fogMult, "", anim, 1.0f, 0.0f, 0.0f, 0, 0, 0.0f, {});
        // The limits passed above are both 0 and only fill the arguments; left active they would
        // hold the multiplier at 0 instead of its default of 1.
        row.hasRange = false;
        return row;
      }(),
      boolRow(refraction_affectShadows, 0),
      intRow(refraction_maxDepth, 5, 1, 1000),
      intRow(brdf_type, 1, 0, 2),
      boolRow(option_traceDiffuse, 0),
      boolRow(option_traceReflection, 1),
      boolRow(option_traceRefraction, 1),
      boolRow(option_doubleSided, 1),
      boolRow(option_reflectOnBack, 0),
      boolRow(option_useIrradMap, 1),
      boolRow(option_traceDiffuseAndGlossy, 1),
      floatRow(option_cutOff, 0.01f, 0.0f, 1.0f, 0),
      boolRow(33, 0),
      intRow(34, 20, 1, 1000),
      floatRow(35, 0.3f, 0.0f, 1.0f, 0),
      intRow(preservationMode, 0, 0, 1),
      ranged(boolRow(translucency_on, 0), intValue(0), intValue(1)),
      floatRow(translucency_thickness, 1e6f, 0.0f, 1e6f, 0),
      floatRow(translucency_scatterCoeff, 0.0f, 0.0f, 0.99999f, 0),
      floatRow(translucency_fbCoeff, 1.0f, 0.0f, 1.0f, 0),
      floatRow(translucency_multiplier, 1.0f, 0.0f, 1e6f, anim),
      colourRow(translucency_color, 1.0f),
  };
  // The old layout has only slots 0 to 8, with its own order: 8 before 7, and no slot 9 after slot
  // 5. It is kept apart from mapDefinitionOrder so that changing one does not disturb the other.
  for (int slot : {0, 1, 2, 3, 4, 5, 6, 8, 7})
    addSlotRows(rows, slot, false);
  // These parameters follow the map rows in the block. Their ids are plain numbers because they
  // have no counterpart among the names used above.
  rows.push_back(floatRow(0, 0.1f, 0.0f, 1000.0f, anim));
  rows.push_back(intRow(27, 5, 1, 1000));
  rows.push_back(colourRow(28, 1.0f, 0));
  rows.push_back(boolRow(19, 1));
  rows.push_back(intRow(16, 11, 1, 1000));
  for (Row &row : rows)
    row.displayName = nullptr;
  return rows;
}

#undef FIELD

// One parameter block with its rollout: the dialog template id, the string id of the title and the
// title's text. The legacy block has no rollout, so its dialog and title are 0 and its text is
// null.
struct BlockRow {
  BlockID id;
  const char *name;
  int dialog;
  int title;
  const char *titleText;
  std::vector<Row> params;
};

// Built on the first call and constant afterwards. Callers see it only when it is complete, so
// pointers taken into its rows are not upset by the vectors growing while it is being filled.
const std::vector<BlockRow> &blockTable() {
  static const std::vector<BlockRow> table = [] {
    std::vector<BlockRow> blocks;
    blocks.push_back({legacyBlockId, "Legacy", 0, 0, nullptr, legacyRows()});
    blocks.push_back({basicBlockId, "basic", 134, 375, "Basic parameters", basicRows()});
    blocks.push_back({brdfBlockId, "BRDF", 1310, 377, "BRDF", brdfRows()});
    blocks.push_back({optionsBlockId, "options", 1311, 379, "Options", optionsRows()});
    blocks.push_back({mapsBlockId, "maps", 1312, 381, "Maps", mapsRows()});
    blocks.push_back({reflectInterpolationBlockId, "reflect_interpolation", 1313, 383, "Reflect interpolation",
                      interpolationRows(true)});
    blocks.push_back({refractInterpolationBlockId, "refract_interpolation", 1314, 385, "Refract interpolation",
                      interpolationRows(false)});
    return blocks;
  }();
  return table;
}

// Must be given a row that outlives the definition, such as one from blockTable: the names,
// control ids and items are passed as pointers into the row and are not copied here. A temporary
// row would leave them dangling.
ParamDef toParamDef(const Row &row, bool legacy) {
  ParamDef def;
  def.ID = row.id;
  def.int_name = row.name;
  def.type = row.type;
  def.flags = row.flags;
  // keloMtlStrings uses the same displayNameId call, which is how the id set here finds its text.
  def.local_name = legacy ? notUsedStringId : displayNameId(row.id);
  def.def = row.def;
  def.has_range = row.hasRange;
  def.range_low = row.low;
  def.range_high = row.high;
  def.ctrl_type = row.ctrl;
  def.ctrl_count = static_cast<int>(row.ctrls.size());
  // An empty list is passed as a count of 0 with a null pointer.
  def.ctrl_IDs = row.ctrls.empty() ? nullptr : row.ctrls.data();
  def.spin_scale = row.scale;
  def.item_count = static_cast<int>(row.items.size());
  def.items = row.items.empty() ? nullptr : row.items.data();
  def.refno = row.refno;
  def.spin_type = row.spinType;
  return def;
}

// The material's class descriptor. It owns the block descriptors and builds them from blockTable,
// so a new parameter in an existing block needs a row in the table and no change here.
class KeloMtlClassDesc : public ClassDesc2 {
public:
  // The blocks come first, because the rollout settings below look them up by id and use the
  // result unchecked. An id that is missing from blockTable would mean a null pointer here.
  KeloMtlClassDesc() {
    for (const BlockRow &block : blockTable()) {
      const bool legacy = block.id == legacyBlockId;
      std::vector<ParamDef> defs;
      for (const Row &row : block.params)
        defs.push_back(toParamDef(row, legacy));
      // The legacy block gets no flags, so the host neither creates it with a new material nor
      // builds a rollout for it. The other blocks get both.
      blocks_.push_back(std::make_unique<ParamBlockDesc2>(
          block.id, block.name, block.title, this, legacy ? 0 : P_AUTO_CONSTRUCT | P_AUTO_UI, block.id,
          block.dialog, block.title, std::move(defs)));
    }
    // These procedures take care of what the rows cannot express, such as the lists of brdf_type
    // and preservationMode, which have no items.
    GetParamBlockDescByID(basicBlockId)->dlg_proc = &basicRolloutProc();
    GetParamBlockDescByID(brdfBlockId)->dlg_proc = &brdfRolloutProc();
    GetParamBlockDescByID(optionsBlockId)->dlg_proc = &optionsRolloutProc();
    // Only the basic and BRDF rollouts keep their default state; the legacy block has no rollout
    // to close.
    for (BlockID closed : {optionsBlockId, mapsBlockId, reflectInterpolationBlockId, refractInterpolationBlockId})
      GetParamBlockDescByID(closed)->rollup_flags = APPENDROLL_CLOSED;
    // Comes last, so that the descriptor it receives already has its blocks, procedures and
    // rollout flags.
    compatibility_.Init(*this);
  }

  int IsPublic() override { return 1; }
  // The loading flag changes nothing: a loaded material starts as a new one.
  void *Create(BOOL) override { return new KeloMtl(); }
  const char *ClassName() override { return "KeloMtl"; }
  SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }
  Class_ID ClassID() override { return KeloMtlClassId; }
  const char *Category() override { return "Kelo"; }
  const char *InternalName() override { return "KeloMtl"; }
  HINSTANCE HInstance() override { return moduleInstance(); }

private:
  // Held by pointer so that a descriptor keeps its address while the vector grows; the host and
  // the lookups by id refer to it by that address.
  std::vector<std::unique_ptr<ParamBlockDesc2>> blocks_;
  KRenderCompatibility compatibility_;
};

}  // namespace

// Lists the parameters to copy into KeloMtlCache, each with its block, id and target member: 32
// from basic, 6 from BRDF and 10 from options, 48 in all. A row added to one of these blocks
// appears here by itself, so it needs its FIELD.
const std::vector<CachedParam> &cachedParams() {
  static const std::vector<CachedParam> params = [] {
    std::vector<CachedParam> list;
    for (const BlockRow &block : blockTable())
      if (block.id == basicBlockId || block.id == brdfBlockId || block.id == optionsBlockId)
        for (const Row &row : block.params)
          list.push_back({block.id, row.id, row.field});
    return list;
  }();
  return params;
}

// Supplies the texts for the string ids used in the definitions: first the list items, then for
// each block its title followed by its display names. Ids must not collide between these groups,
// or one id would have two texts.
const std::vector<std::pair<int, std::string>> &keloMtlStrings() {
  static const std::vector<std::pair<int, std::string>> strings = [] {
    // These ids are the items of translucency_on and option_traceDiffuseAndGlossy. A new item in
    // either list needs its text added here.
    std::vector<std::pair<int, std::string>> list = {
        {9, "None"},   {11, "Hard (wax) model"}, {13, "Soft (water) model"}, {1655, "Hybrid model"},
        {1564, "Never"}, {1565, "Only for GI rays"}, {1566, "Always"},
    };
    for (const BlockRow &block : blockTable()) {
      // The legacy block has to be left out: its title text is null, and a std::string cannot be
      // built from a null pointer.
      if (block.id == legacyBlockId)
        continue;
      list.emplace_back(block.title, block.titleText);
      for (const Row &row : block.params)
        list.emplace_back(displayNameId(row.id), row.displayName != nullptr ? row.displayName : row.name);
    }
    return list;
  }();
  return strings;
}

}  // namespace kelomtl

// The descriptor is created on the first call, and later calls return the same object, which
// callers must not delete. Its constructor completes blockTable before it finishes itself, so at
// exit the descriptor is destroyed first and its pointers into the rows stay valid until then.
ClassDesc2 *GetKeloMtlDesc() {
  static kelomtl::KeloMtlClassDesc desc;
  return &desc;
}
