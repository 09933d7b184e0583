/*
 * Describes the renderer's settings in one table and turns it into ParamBlockDesc2 objects.
 * buildTable writes a parameter as a chain of Row calls that fill a ParamDef with its type,
 * default, range and control ids. The constructor then copies that ParamDef, replaces its texts by
 * ids from intern, connects the arrays and the filter accessor, and builds one description per
 * block. getString turns the ids back into text. The descriptions point into table, so it has to
 * stay alive and unchanged once the constructor has run.
 */
#include "renderer/settingsschema.h"

#include <climits>
#include <utility>

namespace {

// String ids of the descriptions start here, apart from the module's resource ids.
constexpr int firstStringId = 30001;
// The step given by spinner rows that name no increment of their own; spin stores it in spin_scale
// like any other step. floatSpinner(278, 284, autoStep) on filter_size thus leaves spin_scale at
// 0, while intSpinner(530, 533, 1.0) on fixedRate_subdivs leaves it at 1.
constexpr float autoStep = 0.0f;
// The stamp's keywords, one per line, as the stamp switch's tooltip.
const char stampKeywords[] =
    "keloversion\nfilename\nframe\nrendertime\ncomputername \ndate\ntime\nram\nvmem\nmhz\n"
    "cpu\nos\ncamera";

// Decides which member of PB2Value a number goes to: TYPE_INT and TYPE_BOOL use the int, other
// types the float. World and angle settings such as dof_distance and dof_sides_rotation therefore
// take the float path. Another integer type used with def or range would have to be added here, or
// its numbers would land in f.
bool isIntType(ParamType2 type) { return type == TYPE_INT || type == TYPE_BOOL; }

// The value arrives as a double so that one signature serves both kinds. A double holds INT_MIN
// and INT_MAX exactly, so the range of output_regxmin reaches i unchanged, where a float would
// round INT_MAX up to 2147483648. The int path cuts off a fraction, so 2.7 would be stored as 2,
// and a number outside the int range must not be passed because that conversion is undefined. The
// float path may round, as it does for 0.1.
void setValue(PB2Value& target, ParamType2 type, double value) {
  if (isIntType(type))
    target.i = static_cast<int>(value);
  else
    target.f = static_cast<float>(value);
}

}  // namespace

// One parameter of the table; its calls read as the columns of the row.
struct SettingsSchema::Row {
  // The type is a constructor argument because def and range choose the member they write from
  // param.type, so it must be set before either is called. The name is kept as a pointer that goes
  // on into the finished description; it has to outlive that, as the literals from NAMED and
  // legacy do.
  Row(ParamID id, const char* name, ParamType2 type) {
    param.ID = id;
    param.int_name = name;
    param.type = type;
  }

  // An int, bool, float, world or angle default, stored by the parameter's type.
  Row& def(double value) {
    // On filter_on, a TYPE_BOOL, def(1) stores the int 1; on filter_size, a TYPE_FLOAT, def(1.5)
    // stores the float 1.5. Colours and strings go through color and text instead. A row that
    // calls none of the three, such as filter_kernel, keeps the default that ParamDef starts with.
    setValue(param.def, param.type, value);
    return *this;
  }
  Row& color(float r, float g, float b) {
    // Writes the point member without looking at param.type, so the call belongs on TYPE_RGBA
    // rows. environment_gi_color gets (0.8, 0.9, 1) this way, and the reflection and refraction
    // colours of the same block get black.
    param.def.p = Point3(r, g, b);
    return *this;
  }
  Row& text(const char* value) {
    // Stores the pointer and makes no copy, so the text has to outlive the description; the table
    // passes literals. param.type is not checked here, which leaves it to the row to use this for
    // TYPE_STRING and TYPE_FILENAME.
    param.def.s = value;
    return *this;
  }
  Row& range(double low, double high) {
    // Marks the two ends as meant; a row without this call, such as gi_primary_type, declares no
    // limits. Both ends go through setValue and so land in the same member as the default. They
    // are not compared with each other or with the default, so a new row has to keep low <=
    // default <= high itself, as imageSampler_type does with 0, 2 and 2.
    param.has_range = true;
    setValue(param.range_low, param.type, low);
    setValue(param.range_high, param.type, high);
    return *this;
  }
  // The three spinner calls differ only in the edit type they hand to spin, and none checks it
  // against param.type. The rows keep the pairing: intSpinner for TYPE_INT, floatSpinner for
  // TYPE_FLOAT and TYPE_ANGLE, worldSpinner for TYPE_WORLD. The edit field's id comes first and
  // the spinner's second; exchanged ids would compile just as well.
  Row& intSpinner(int edit, int spinner, float step) {
    return spin(EDITTYPE_INT, edit, spinner, step);
  }
  Row& floatSpinner(int edit, int spinner, float step) {
    return spin(EDITTYPE_FLOAT, edit, spinner, step);
  }
  // Meant for scene distances such as caustics_searchDist and dof_distance. Their value is still a
  // plain float, so def and range treat it like that of a TYPE_FLOAT row.
  Row& worldSpinner(int edit, int spinner, float step) {
    return spin(EDITTYPE_UNIVERSE, edit, spinner, step);
  }
  // Serves bool rows and also the int rows that act as switches, such as
  // lightcache_storeDirectLight. Their defaults are stored as int in both cases, so 0 and 1 mean
  // the same for either type.
  Row& checkBox(int id) { return control(TYPE_SINGLECHEKBOX, id); }
  // Without items the rollout fills the list itself.
  Row& dropDown(int id, std::vector<const char*> itemTexts = {}) {
    // The position in the list is the parameter's value, so reordering the texts changes what an
    // existing value means. With "Fixed", "Adaptive QMC" and "Adaptive subdivision", the default 2
    // of imageSampler_type selects the last one. A new entry belongs at the end, with the upper
    // limit raised to match: the eight entries of adv_irradmap_mode go with range(0, 7). The texts
    // remain plain pointers here until the constructor gives them ids.
    items = std::move(itemTexts);
    return control(TYPE_INT_COMBOBOX, id);
  }
  // A file name without this call, such as adv_irradmap_saveFileName, is still a parameter of its
  // block. It merely names no control, so the constructor gives its description no ctrl_IDs.
  Row& editBox(int id) { return control(TYPE_EDITBOX, id); }
  Row& swatch(int id) { return control(TYPE_COLORSWATCH, id); }
  Row& mapButton(int id) { return control(TYPE_TEXMAPBUTTON, id); }
  Row& mtlButton(int id) { return control(TYPE_MTLBUTTON, id); }
  Row& animatable() { return flag(P_ANIMATABLE); }
  // Kept by the filter accessor, not in the block.
  Row& transient() { return flag(P_TRANSIENT); }
  // P_OWNERS_REF tells the host that the value is one of the owner's own references, found under
  // refno, and not one held by the block. filter_kernel in block 2 and parameter 185 in block 3
  // both give 1 and so name the same reference. The number has to agree with the owner's
  // numbering.
  Row& ownersRef(int refno) {
    param.refno = refno;
    return flag(P_OWNERS_REF);
  }
  // Adds bits and clears none, so animatable, transient, ownersRef and direct calls can be
  // combined on one row in whatever order. It is public because options_overrideMtl_mtl passes a
  // bit for which there is no named call.
  Row& flag(int bits) {
    param.flags |= bits;
    return *this;
  }
  // The parameter named here has its controls enabled and disabled by this one: the switch
  // imageSampler_normal governs imageSamper_normal_threshold in the same block. There is room for
  // one id, so a second call replaces the first. Since 0 stands for none, a parameter whose id is
  // 0 cannot be named.
  Row& enables(ParamID id) {
    enabled = id;
    return *this;
  }
  // Concerns the control and not the value: output_rawFileName, the one row that uses it, still
  // gets its default and its control id in the usual way.
  Row& startsDisabled() {
    param.ctrl_enabled = false;
    return *this;
  }
  // Optional; without it the pointer stays null and the constructor leaves the tooltip of the
  // ParamDef alone. Line breaks in the text are kept as they are, which stampKeywords uses to list
  // one keyword per line.
  Row& tip(const char* text) {
    tooltip = text;
    return *this;
  }
  // For rows whose shown name has to differ from the internal one, such as qmc_timeDependent,
  // shown as qmc_lockToPixels. A later call replaces an earlier one, and the row legacy(85,
  // TYPE_BOOL) depends on that: legacy has already set "notUsed", and the second call puts
  // "imageSampler_mtlID" in its place.
  Row& shownAs(const char* name) {
    displayName = name;
    return *this;
  }

  // Type, default, range, flags and control type are final here. The string ids, the accessor and
  // the pointers to controls, items and enabled are filled in later, on the constructor's copy. A
  // Row must not point param at its own members, because buildTable's braces copy the rows and
  // such a pointer would still refer to the temporary.
  ParamDef param;
  // Holds the control's id in the first place or, for a spinner, the edit field and then the
  // spinner. param.ctrl_count says how many of the two are in use. The description receives a
  // pointer to this array, not a copy of it.
  int controls[2] = {0, 0};
  // The list texts in value order, as given in the table; they are not changed after the row is
  // built.
  std::vector<const char*> items;
  // Filled by the constructor, one id for each text and in the same order. The description points
  // at this vector's storage, so nothing may be added afterwards: growth could move it.
  std::vector<int> itemIds;
  // Zero means that the row governs no other parameter. Otherwise the description points at this
  // very field, which must then keep its value while the description is in use.
  ParamID enabled = 0;
  const char* displayName = nullptr;  // null: the internal name
  const char* tooltip = nullptr;

private:
  // Turns a single-control row into a pair. For fixedRate_subdivs, intSpinner(530, 533, 1.0) ends
  // with spin_type EDITTYPE_INT, spin_scale 1, controls {530, 533} and ctrl_count 2.
  Row& spin(EditSpinnerType type, int edit, int spinner, float step) {
    param.spin_type = type;
    param.spin_scale = step;
    // Has to come before the two lines below, because control sets ctrl_count to 1. Called last,
    // it would undo the count of 2, and the description would announce the edit field without its
    // spinner.
    control(TYPE_SPINNER, edit);
    controls[1] = spinner;
    param.ctrl_count = 2;
    return *this;
  }
  // The common end of the control calls. It replaces the control type, the count and the first id,
  // so a row carries one control and the last call in a chain wins. spin builds on this and then
  // adds the second id.
  Row& control(ControlType2 type, int id) {
    param.ctrl_type = type;
    param.ctrl_count = 1;
    controls[0] = id;
    return *this;
  }
};

// One settings block together with its rollout. Its place in the table is independent of its id:
// blocks 19, 20 and 21 stand between 2 and 3, so index 2 holds block 19. Look a block up by id and
// not by position. buildTable fills the members by position in braces, so their order here has to
// match the order used there.
struct SettingsSchema::BlockRow {
  // Also passed to settingsBlockRef, which supplies the reference number for the description, so
  // changing an id affects more than the label of the block.
  BlockID id;
  // Handed to the description as a plain pointer, while displayName and title are turned into
  // string ids. It therefore has to be static text, as the literals in the table are.
  const char* name;
  const char* displayName;
  // Resource id of the rollout's dialog. Control ids have to be distinct within one dialog but not
  // across them, which is why 1128 can serve twoLevel_showSamples in dialog 22 and
  // options_hiddenLights in dialog 1022.
  int dialog;
  // Need not be unique: several blocks are titled "About Kelo", and intern gives them one common
  // string id.
  const char* title;
  // May be empty, as for block 1, which still gets a description with a dialog but no parameters.
  // The rows must stay at their addresses after construction, since the descriptions point into
  // them.
  std::vector<Row> params;
};

// A named parameter: its id comes from settings::ParamId.
#define NAMED(name, type) Row(settings::name, #name, type)

// Returns the table by value. A chain starts from a temporary Row and yields a Row&, so the braces
// copy the finished row before the temporary ends. NAMED makes the internal name from the
// enumerator's own spelling, so renaming one in settings, casutics_autoSave for example, renames
// the parameter too. legacy takes bare ids instead; these rows have no telling name, so the id is
// what distinguishes them.
std::vector<SettingsSchema::BlockRow> SettingsSchema::buildTable() {
  // A nameless parameter that earlier versions of the renderer stored; no rollout shows it.
  auto legacy = [](ParamID id, ParamType2 type) { return Row(id, "", type).shownAs("notUsed"); };
  // Read a row from left to right. The one for imageSampler_type gives an int with default 2,
  // limits 0 and 2, control 291 and three list texts. The order of the blocks here becomes the
  // order of the descriptions in blocks, and the order of the rows becomes that of the parameters
  // in a description.
  return {
      {1, "about", "About", 155, "About Kelo", {}},
      {2, "ImageSampler", "Image sampler (antialiasing)", 157, "Image Sampler",
       {NAMED(imageSampler_type, TYPE_INT)
            .def(2)
            .range(0, 2)
            .dropDown(291, {"Fixed", "Adaptive QMC", "Adaptive subdivision"}),
        NAMED(filter_on, TYPE_BOOL).def(1).checkBox(326).tip("Enable image filtering."),
        NAMED(filter_kernel, TYPE_REFTARG).ownersRef(1),
        NAMED(filter_size, TYPE_FLOAT).def(1.5).floatSpinner(278, 284, autoStep).transient(),
        NAMED(filter_paramA, TYPE_FLOAT).def(0.0).floatSpinner(298, 306, autoStep).transient(),
        NAMED(filter_paramB, TYPE_FLOAT).def(0.0).floatSpinner(314, 318, autoStep).transient(),
        NAMED(filter_paramC, TYPE_FLOAT).def(0.0).floatSpinner(332, 336, autoStep).transient(),
        legacy(34, TYPE_INT).def(1).range(1, 10000),
        legacy(35, TYPE_BOOL).def(0),
        legacy(0, TYPE_FLOAT).def(0.15).range(0, 1000),
        legacy(5, TYPE_INT).def(1).range(1, 10000),
        legacy(2, TYPE_INT).def(4).range(1, 10000),
        legacy(4, TYPE_BOOL).def(1),
        legacy(33, TYPE_BOOL).def(0),
        legacy(36, TYPE_INT).def(-1).range(-3, 8),
        legacy(37, TYPE_INT).def(2).range(-3, 8),
        legacy(38, TYPE_FLOAT).def(0.1).range(0, 1000),
        legacy(43, TYPE_BOOL).def(1),
        legacy(39, TYPE_BOOL).def(1),
        legacy(84, TYPE_BOOL).def(0),
        legacy(85, TYPE_BOOL).def(0).shownAs("imageSampler_mtlID"),
        legacy(86, TYPE_BOOL).def(0),
        legacy(87, TYPE_FLOAT).def(0.05).range(0, 1),
        legacy(88, TYPE_BOOL).def(0),
        legacy(89, TYPE_FLOAT).def(5.0).range(0, 1000000)}},
      {19, "Fixed image sampelr", "Fixed image sampler", 21, "Fixed Image Sampler",
       {NAMED(fixedRate_subdivs, TYPE_INT)
            .def(1)
            .range(1, 10000)
            .intSpinner(530, 533, 1.0)
            .tip("The number of samples per pixel (2 means four samples per pixel, 3 means nine "
                 "samples per pixel etc)."),
        NAMED(fixedRate_rand, TYPE_BOOL)
            .def(0)
            .checkBox(546)
            .tip("Displaces the samples within a pixel to avoid aliasing artifacts with strongly "
                 "horizontal/vertical lines.")}},
      {20, "Adaptive rQMC image sampler", "Adaptive rQMC image sampler", 22,
       "Adaptive QMC Image Sampler",
       {NAMED(twoLevel_baseSubdivs, TYPE_INT)
            .def(1)
            .range(1, 10000)
            .intSpinner(244, 253, 1.0)
            .tip("The number of samples for the base image sampling pass (2 means four samples "
                 "per pixel, 3 means nine samples per pixel etc)."),
        NAMED(twoLevel_fineSubdivs, TYPE_INT)
            .def(4)
            .range(1, 10000)
            .intSpinner(226, 234, 1.0)
            .tip("The number of samples for the second (higher quality) image sampling pass (2 "
                 "means four samples per pixel, 3 means nine samples, 4 means sixteen samples "
                 "etc)."),
        NAMED(twoLevel_showSamples, TYPE_BOOL).def(0).checkBox(1128),
        NAMED(twoLevel_useQMCSamplerThresh, TYPE_BOOL).def(1).checkBox(20322),
        NAMED(twoLevel_threshold, TYPE_FLOAT).def(0.01).floatSpinner(20320, 20321, 0.01)}},
      {21, "Adaptive subdivision image sampler", "Adaptive subdivision image sampler", 23,
       "Adaptive Subdivision Image Sampler",
       {NAMED(adaptiveSubdivision_minRate, TYPE_INT)
            .def(-1)
            .range(-3, 8)
            .intSpinner(263, 506, 1.0)
            .tip("Initial image sampling rate; 0 means one sample at pixel corners, -1 means one "
                 "sample every two pixels, -2 means one sample every four pixels etc."),
        NAMED(adaptiveSubdivision_maxRate, TYPE_INT)
            .def(2)
            .range(-3, 8)
            .intSpinner(509, 512, 1.0)
            .tip("Maximum image sampling rate (or pixel subdivision depth); 1 means pixels will "
                 "be subdivided at most once, 2 means at most 2 times etc."),
        NAMED(adaptiveSubdivision_threshold, TYPE_FLOAT)
            .def(0.1)
            .range(0.0, 1000.0)
            .floatSpinner(515, 517, 0.01)
            .tip("The minimal difference between colors of neighboring samples that will cause "
                 "them to be supersampled. Lower values will produce better antialiasing, but "
                 "will increase rendering time."),
        NAMED(adaptiveSubdivision_rand, TYPE_BOOL)
            .def(1)
            .checkBox(564)
            .tip("Displaces the samples within a pixel to avoid aliasing artifacts with strongly "
                 "horizontal/vertical lines."),
        NAMED(adaptiveSubdivision_showSamples, TYPE_BOOL).def(0).checkBox(1128),
        NAMED(imageSampler_outline, TYPE_BOOL)
            .def(0)
            .checkBox(756)
            .tip("Always supersample object edges (with max rate)."),
        NAMED(imageSampler_mtlID, TYPE_BOOL)
            .def(0)
            .tip("Always supersample between different material IDs (with max rate)"),
        NAMED(imageSampler_normal, TYPE_BOOL)
            .def(0)
            .checkBox(765)
            .enables(settings::imageSamper_normal_threshold)
            .tip("Always supersample if angle between normals is more than a given threshold."),
        NAMED(imageSamper_normal_threshold, TYPE_FLOAT)
            .def(0.05)
            .range(0.0, 1.0)
            .floatSpinner(726, 730, 0.1)
            .tip("Threshold to determine when two surface normals are too different."),
        NAMED(imageSampler_zvalue, TYPE_BOOL)
            .def(0)
            .tip("Always supersample if the sample z-value difference (in world units) is more "
                 "than a given threshold."),
        NAMED(imageSampler_zvalue_threshold, TYPE_FLOAT)
            .def(5.0)
            .range(0.0, 1000000.0)
            .tip("The threshold used to determine if z-value difference (in world units) is big "
                 "enough to supersample.")}},
      {3, "", "Depth of field/Antialiasing filter", 159, "About Kelo",
       {legacy(6, TYPE_BOOL).def(1),
        legacy(185, TYPE_REFTARG).ownersRef(1),
        legacy(7, TYPE_FLOAT).def(1.5).transient(),
        legacy(8, TYPE_FLOAT).def(0).transient(),
        legacy(9, TYPE_FLOAT).def(0).transient(),
        legacy(10, TYPE_FLOAT).def(0).transient(),
        legacy(11, TYPE_BOOL).def(0),
        legacy(12, TYPE_FLOAT).def(200).range(0, 1000000).animatable(),
        legacy(56, TYPE_BOOL).def(0),
        legacy(13, TYPE_FLOAT).def(5).range(0, 1000000).animatable(),
        legacy(14, TYPE_INT).def(6).range(1, 100)}},
      {4, "GI", "Indirect illumination (GI)", 161, "About Kelo",
       {NAMED(gi_on, TYPE_BOOL).def(0).checkBox(386).tip("Enable indirect (global) illumination."),
        NAMED(gi_refractCaustics, TYPE_BOOL).def(1).checkBox(1332),
        NAMED(gi_reflectCaustics, TYPE_BOOL).def(0).checkBox(1333),
        NAMED(gi_primary_type, TYPE_INT).def(0).dropDown(1132),
        NAMED(gi_primary_multiplier, TYPE_FLOAT)
            .def(1.0)
            .range(-1000000.0, 1000000.0)
            .floatSpinner(569, 571, autoStep)
            .tip("Multiplier for the diffuse indirect illumination effect."),
        NAMED(gi_secondary_type, TYPE_INT).def(2).dropDown(1127),
        NAMED(gi_secondary_multiplier, TYPE_FLOAT)
            .def(1.0)
            .range(0.0, 1.0)
            .floatSpinner(573, 575, autoStep)
            .tip("Multiplier for secondary diffuse bounces. Note that the result from *each* "
                 "secondary bounce is multiplied by this number."),
        NAMED(gi_saturation, TYPE_FLOAT)
            .def(1.0)
            .range(0.0, 1000000.0)
            .floatSpinner(1492, 1493, autoStep),
        NAMED(gi_contrast, TYPE_FLOAT)
            .def(1.0)
            .range(0.0, 1000000.0)
            .floatSpinner(1494, 1495, autoStep),
        NAMED(gi_contrast_base, TYPE_FLOAT)
            .def(0.5)
            .range(0.0, 1000000.0)
            .floatSpinner(1496, 1497, autoStep),
        NAMED(gi_saveMapsPerFrame, TYPE_BOOL).def(1).checkBox(387),
        legacy(19, TYPE_INT).def(50).range(1, 1000),
        legacy(20, TYPE_INT).def(1).range(1, 1000),
        legacy(23, TYPE_INT).def(3).range(1, 1000),
        legacy(26, TYPE_INT).def(-3).range(-100, 100),
        legacy(18, TYPE_INT).def(0).range(-100, 100),
        legacy(21, TYPE_INT).def(100).range(1, 1000),
        legacy(22, TYPE_INT).def(20).range(1, 10000),
        legacy(52, TYPE_FLOAT).def(0.4).range(0, 1000),
        legacy(53, TYPE_FLOAT).def(0.5).range(0, 1000),
        legacy(111, TYPE_FLOAT).def(0.1).range(0, 1000),
        legacy(55, TYPE_BOOL).def(0),
        legacy(124, TYPE_BOOL).def(0),
        legacy(141, TYPE_BOOL).def(0),
        legacy(142, TYPE_INT).def(4).range(0, 10),
        legacy(24, TYPE_BOOL).def(0),
        legacy(25, TYPE_INT).def(2).range(1, 1000),
        legacy(105, TYPE_BOOL).def(1)}},
      {5, "GI_IrradianceMap", "Irradiance map", 1122, "About Kelo",
       {NAMED(gi_irradmap_minRate, TYPE_INT)
            .def(-3)
            .range(-100, 100)
            .intSpinner(456, 460, 1.0)
            .tip("The inital image pre-pass rate; 0 means one sample per pixel, -1 means one "
                 "sample every two pixels, -2 means one sample every four pixels, -3 means one "
                 "sample every eight pixels etc."),
        NAMED(gi_irradmap_maxRate, TYPE_INT)
            .def(0)
            .range(-100, 100)
            .intSpinner(422, 425, 1.0)
            .tip("The maximum image pre-pass rate; 0 means at most one sample per pixel, 1 means "
                 "at most four samples per pixel, 2 means at most eight samples per pixel etc."),
        NAMED(gi_irradmap_subdivs, TYPE_INT)
            .def(50)
            .range(1, 1000)
            .intSpinner(469, 557, 1.0)
            .tip("The maximum number of samples used to compute diffuse indirect illumination for "
                 "a single GI sample. Note that the actual number of samples also depends on the "
                 "settings in the QMC Sampler roll-out; 3 means max. nine samples, 10 means max. "
                 "100 samples, 50 means max. 2500 samples."),
        NAMED(gi_irradmap_interpSamples, TYPE_INT)
            .def(20)
            .range(1, 10000)
            .intSpinner(440, 443, 1.0)
            .tip("Number of closest GI samples that will be used to interpolate the diffuse "
                 "illumination during the actual rendering. Higher values will produce smoother, "
                 "but also more blurry global illumination."),
        NAMED(gi_irradmap_colorThreshold, TYPE_FLOAT)
            .def(0.4)
            .range(0.0, 1000.0)
            .floatSpinner(559, 560, 0.01)
            .tip("The effect of color variation on the density of GI samples. Lower values will "
                 "cause more samples to be computed and will therefore provide better "
                 "approximation of the indirect illumination."),
        NAMED(gi_irradmap_normalThreshold, TYPE_FLOAT)
            .def(0.5)
            .range(0.0, 1000.0)
            .floatSpinner(561, 562, 0.01)
            .tip("The effect of surface normal variation on the density of GI samples; lower "
                 "values will cause more samples to be computed for areas with varying normals."),
        NAMED(gi_irradmap_distThreshold, TYPE_FLOAT)
            .def(0.1)
            .range(0.0, 1000.0)
            .floatSpinner(905, 906, 0.01)
            .tip("The effect of object proximity on the density of GI samples; higher values will "
                 "cause more samples to be concentrated around corners and places where objects "
                 "meet; this is particularly useful in animations."),
        NAMED(gi_irradmap_showSamples, TYPE_BOOL)
            .def(0)
            .checkBox(565)
            .tip("Show the individual GI samples in the irradiance map. Useful for tuning your "
                 "scene to make sure that samples go in the areas that most need them."),
        NAMED(gi_irradmap_showCalcPhase, TYPE_BOOL)
            .def(0)
            .checkBox(965)
            .tip("Shows the irradiance map as it is being computed. Useful for preview purposes."),
        NAMED(gi_irradmap_showDirectLight, TYPE_BOOL)
            .def(0)
            .checkBox(986)
            .tip("Shows direct illumination while the irradiance map is being computed. Useful "
                 "for preview purposes."),
        NAMED(gi_irradmap_preset, TYPE_INT).def(3).range(0, 10).dropDown(987),
        NAMED(adv_irradmap_interpolationType, TYPE_INT).def(1).range(0, 3).dropDown(1021),
        NAMED(adv_irradmap_mode, TYPE_INT)
            .def(0)
            // Every mode the list offers; the animation modes are 6 and 7.
            .range(0, 7)
            .dropDown(20328, {"Single frame", "Multiframe incremental", "From file",
                              "Add to current map", "Incremental add to current map",
                              "Bucket mode", "Animation (prepass)", "Animation (rendering)"}),
        NAMED(adv_irradmap_dontDelete, TYPE_BOOL).def(1).checkBox(681),
        NAMED(adv_irradmap_loadFileName, TYPE_FILENAME).editBox(1318),
        NAMED(adv_irradmap_saveFileName, TYPE_FILENAME),
        NAMED(adv_irradmap_calcInterpSamples, TYPE_INT)
            .def(10)
            .range(1, 1000)
            .intSpinner(979, 980, 1.0),
        NAMED(adv_irradmap_useCurrentPassSamples, TYPE_BOOL).def(1).checkBox(967),
        NAMED(adv_irradmap_autoSave, TYPE_BOOL).def(0).checkBox(982),
        NAMED(adv_irradmap_autoSaveFileName, TYPE_FILENAME),
        NAMED(adv_irradmap_switchToSavedMap, TYPE_BOOL).def(0).checkBox(970),
        NAMED(adv_irradmap_randomize, TYPE_BOOL).def(1).checkBox(984),
        NAMED(adv_irradmap_lookupType, TYPE_INT).def(3).dropDown(1000),
        NAMED(adv_irradmap_checkSampleVisibility, TYPE_BOOL)
            .def(0)
            .checkBox(1063)
            .tip("Causes only directly visible GI samples to be used during interpolation; this "
                 "will prevent light leaking through walls, for example, at the expense of "
                 "slightly longer rendering time."),
        NAMED(adv_irradmap_limitSearchRange, TYPE_BOOL).def(0).checkBox(1064),
        NAMED(gi_irradmap_blurGI, TYPE_FLOAT).def(0.0),
        NAMED(gi_irradmap_detail_on, TYPE_BOOL).def(0).checkBox(1128).shownAs("irradmap_detail_on"),
        NAMED(gi_irradmap_detail_radius, TYPE_FLOAT)
            .def(60.0)
            .range(0.0, 1000000000.0)
            .floatSpinner(909, 910, autoStep)
            .shownAs("irradmap_detail_radius"),
        NAMED(gi_irradmap_detail_subdivsMult, TYPE_FLOAT)
            .def(0.3)
            .range(0.0, 1000000000.0)
            .floatSpinner(911, 912, 0.1)
            .shownAs("irradmap_detail_subdivsMult"),
        NAMED(gi_irradmap_detail_scale, TYPE_INT)
            .def(0)
            .range(0, 1)
            .dropDown(999, {"Screen", "World"})
            .shownAs("irradmap_detail_scale"),
        NAMED(gi_irradmap_previewMode, TYPE_INT).def(0).range(0, 1).shownAs("irradmap_previewMode"),
        NAMED(gi_irradmap_interpFrames, TYPE_INT)
            .def(2)
            .range(0, 10000)
            .intSpinner(913, 914, 1.0)}},
      {6, "Caustics", "Caustics", 166, "About Kelo",
       {NAMED(caustics_on, TYPE_BOOL).def(0).checkBox(464),
        NAMED(caustics_searchDist, TYPE_WORLD)
            .def(5.0)
            .range(0.0, 1000000000.0)
            .worldSpinner(489, 493, 1.0),
        NAMED(caustics_maxPhotons, TYPE_INT).def(60).range(0, 10000).intSpinner(495, 497, 1.0),
        NAMED(caustics_multiplier, TYPE_FLOAT)
            .def(1.0)
            .range(-1000000.0, 1000000.0)
            .floatSpinner(577, 579, autoStep),
        NAMED(caustics_mode, TYPE_INT).def(0).range(0, 1).dropDown(20334, {"New map", "From file"}),
        NAMED(caustics_dontDelete, TYPE_BOOL).def(1).checkBox(813),
        NAMED(caustics_loadFileName, TYPE_FILENAME),
        NAMED(caustics_saveFileName, TYPE_FILENAME),
        NAMED(casutics_autoSave, TYPE_BOOL).def(0).checkBox(974),
        NAMED(caustics_autoSaveFileName, TYPE_FILENAME),
        NAMED(caustics_switchToSavedMap, TYPE_BOOL).def(0).checkBox(975),
        NAMED(caustics_maxDensity, TYPE_WORLD)
            .def(0.0)
            .range(0.0, 1000000000.0)
            .worldSpinner(496, 498, autoStep)
            .shownAs("caustics_maxDens"),
        NAMED(caustics_showCalcPhase, TYPE_BOOL).def(0).checkBox(465)}},
      {7, "Environment", "Environment", 168, "About Kelo",
       {NAMED(environment_gi_on, TYPE_BOOL).def(0).checkBox(582),
        NAMED(environment_gi_color, TYPE_RGBA).color(0.8, 0.9, 1).swatch(585).animatable(),
        NAMED(environment_gi_color_multiplier, TYPE_FLOAT)
            .def(1.0)
            .range(-1000000.0, 1000000.0)
            .floatSpinner(587, 589, autoStep)
            .animatable(),
        NAMED(environment_gi_map, TYPE_TEXMAP).mapButton(591),
        NAMED(environment_gi_map_on, TYPE_BOOL).def(1).checkBox(593),
        NAMED(environment_rr_on, TYPE_BOOL).def(0).checkBox(989),
        NAMED(environment_rr_color, TYPE_RGBA).color(0, 0, 0).swatch(595).animatable(),
        NAMED(environment_rr_color_multiplier, TYPE_FLOAT)
            .def(1.0)
            .range(-1000000.0, 1000000.0)
            .floatSpinner(597, 599, autoStep)
            .animatable(),
        NAMED(environment_rr_map, TYPE_TEXMAP).mapButton(601),
        NAMED(environment_rr_map_on, TYPE_BOOL).def(1).checkBox(603),
        NAMED(environment_refract_on, TYPE_BOOL).def(0).checkBox(990),
        NAMED(environment_refract_color, TYPE_RGBA).color(0, 0, 0).swatch(596).animatable(),
        NAMED(environment_refract_color_multiplier, TYPE_FLOAT)
            .def(1.0)
            .range(-1000000.0, 1000000.0)
            .floatSpinner(598, 600, autoStep)
            .animatable(),
        NAMED(environment_refract_map, TYPE_TEXMAP).mapButton(602),
        NAMED(environment_refract_map_on, TYPE_BOOL).def(1).checkBox(604)}},
      {8, "", "Motion Blur", 170, "About Kelo",
       {legacy(65, TYPE_BOOL).def(0),
        legacy(73, TYPE_FLOAT).def(1.0).range(0.000001, 1000000),
        legacy(162, TYPE_FLOAT).def(0.5).range(0, 1),
        legacy(76, TYPE_INT).def(2).range(2, 1000),
        legacy(74, TYPE_INT).def(1).range(1, 1000),
        legacy(69, TYPE_INT).def(0).range(0, 1),
        legacy(66, TYPE_INT).def(6).range(1, 100),
        legacy(67, TYPE_INT).def(36).range(1, 100),
        legacy(68, TYPE_FLOAT).def(0.005).range(0.000001, 100),
        legacy(70, TYPE_INT).def(4).range(1, 1000),
        legacy(71, TYPE_INT).def(8).range(1, 1000),
        legacy(72, TYPE_FLOAT).def(0.01).range(0.000001, 100),
        legacy(104, TYPE_BOOL).def(0),
        legacy(197, TYPE_FLOAT).def(0).range(-1000000, 1000000)}},
      {9, "GBuffer", "G-Buffer/Color mapping", 175, "About Kelo",
       {NAMED(gbuffer_channelMask, TYPE_INT).def(0),
        NAMED(colorMapping_type, TYPE_INT).def(0).range(0, 6),
        NAMED(colorMapping_darkMult, TYPE_FLOAT)
            .def(1.0)
            .range(-1000000.0, 1000000.0)
            .floatSpinner(881, 882, 0.1)
            .animatable(),
        NAMED(colorMapping_brightMult, TYPE_FLOAT)
            .def(1.0)
            .range(-1000000.0, 1000000.0)
            .floatSpinner(883, 884, 0.1)
            .animatable(),
        NAMED(colorMapping_gamma, TYPE_FLOAT)
            .def(1.0)
            .range(1e-06, 1000000.0)
            .floatSpinner(885, 886, 0.1),
        NAMED(colorMapping_affectBackground, TYPE_BOOL).def(1).checkBox(1330),
        NAMED(colorMapping_clampOutput, TYPE_BOOL).def(0).checkBox(1331),
        NAMED(colorMapping_subpixel, TYPE_BOOL).def(0).checkBox(1332),
        NAMED(colorMapping_adaptationOnly, TYPE_BOOL).def(0).checkBox(1333)}},
      {10, "Camera", "Camera", 173, "About Kelo",
       {NAMED(camera_type, TYPE_INT).def(0).range(0, 6).dropDown(709),
        NAMED(camera_overrideFOV, TYPE_BOOL).def(0).checkBox(852),
        NAMED(camera_fov, TYPE_FLOAT)
            .def(45.0)
            .range(0.0, 360.0)
            .floatSpinner(846, 849, 1.0)
            .animatable(),
        NAMED(camera_cyl_height, TYPE_FLOAT)
            .def(400.0)
            .range(0.0, 1000000000.0)
            .floatSpinner(856, 857, 1.0)
            .animatable(),
        NAMED(camera_fish_autoDistance, TYPE_BOOL).def(1).checkBox(858),
        NAMED(camera_fish_distance, TYPE_FLOAT)
            .def(2.0)
            .range(0.0, 1000000000.0)
            .floatSpinner(860, 861, 1.0)
            .animatable(),
        NAMED(camera_fish_curve, TYPE_FLOAT)
            .def(1.0)
            .range(0.0, 1000000000.0)
            .floatSpinner(865, 867, 1.0)
            .animatable(),
        NAMED(dof_on, TYPE_BOOL).def(0).checkBox(352),
        NAMED(dof_distance, TYPE_WORLD)
            .def(200.0)
            .range(0.0, 1000000.0)
            .worldSpinner(322, 354, autoStep)
            .animatable(),
        NAMED(dof_getFromCamera, TYPE_BOOL).def(0).checkBox(566),
        NAMED(dof_shutter, TYPE_WORLD)
            .def(5.0)
            .range(0.0, 1000000.0)
            .worldSpinner(358, 364, autoStep)
            .animatable(),
        NAMED(dof_subdivs, TYPE_INT).def(6).range(1, 100).intSpinner(368, 376, autoStep),
        NAMED(dof_bias, TYPE_FLOAT)
            .def(0.0)
            .range(-1000000.0, 1000000.0)
            .floatSpinner(1523, 1524, 0.1),
        NAMED(dof_sides_on, TYPE_BOOL).def(0).checkBox(1528),
        NAMED(dof_sides_num, TYPE_INT).def(5).range(3, 12).intSpinner(1525, 1526, 1.0),
        NAMED(dof_sides_rotation, TYPE_ANGLE)
            .def(0.0)
            .range(0.0, 1000000.0)
            .floatSpinner(1530, 1531, 1.0)
            .animatable(),
        NAMED(dof_anisotropy, TYPE_FLOAT).def(0.0).range(-1.0, 1.0).floatSpinner(1533, 1534, 1.0),
        NAMED(moblur_on, TYPE_BOOL).def(0).checkBox(640),
        NAMED(moblur_duration, TYPE_FLOAT)
            .def(1.0)
            .range(1e-06, 1000.0)
            .floatSpinner(662, 663, 0.1),
        NAMED(moblur_intervalCenter, TYPE_FLOAT)
            .def(0.5)
            .range(0.0, 1.0)
            .floatSpinner(673, 675, 0.1),
        NAMED(moblur_geomSamples, TYPE_INT).def(2).range(2, 1000).intSpinner(670, 671, 1.0),
        NAMED(moblur_prepassSamples, TYPE_INT).def(1).range(1, 1000).intSpinner(665, 666, 1.0),
        NAMED(moblur_qmc_minSamples, TYPE_INT).def(6).range(1, 100).intSpinner(642, 643, 1.0),
        NAMED(moblur_geometryParticles, TYPE_BOOL).def(0).checkBox(870),
        NAMED(moblur_bias, TYPE_FLOAT)
            .def(0.0)
            .range(-1000000.0, 1000000.0)
            .floatSpinner(1429, 1431, 0.1)}},
      {11, "System", "System", 177, "About Kelo",
       {NAMED(system_distributedRender, TYPE_BOOL).def(0).checkBox(536),
        NAMED(system_raycaster_maxLevels, TYPE_INT).def(60).range(1, 100).intSpinner(548, 550, 1.0),
        NAMED(system_raycaster_minLeafSize, TYPE_WORLD)
            .def(0.0)
            .range(0.0, 1000000.0)
            .worldSpinner(524, 527, 0.01),
        NAMED(system_raycaster_faceLevelCoeff, TYPE_FLOAT)
            .def(2.0)
            .range(0.0, 100.0)
            .floatSpinner(519, 521, 0.1),
        NAMED(system_raycaster_memLimit, TYPE_INT)
            .def(400)
            .range(100, 3000)
            .intSpinner(1416, 1417, 1.0),
        NAMED(system_instancedObjects, TYPE_INT).def(0).dropDown(20323, {"Static", "Dynamic"}),
        NAMED(system_region_x, TYPE_INT).def(64).range(1, 1000).intSpinner(551, 552, 1.0),
        NAMED(system_region_y, TYPE_INT).def(64).range(1, 1000).intSpinner(553, 554, 1.0),
        NAMED(system_region_meaning, TYPE_INT).def(0).range(0, 1),
        NAMED(system_region_sequence, TYPE_INT).def(4).range(0, 5),
        NAMED(system_region_sequence_reverse, TYPE_INT).def(0).checkBox(563),
        NAMED(system_previousRender, TYPE_INT).def(0).range(0, 4),
        NAMED(system_region_lockSize, TYPE_BOOL).def(1).checkBox(1128),
        NAMED(system_frameStamp_on, TYPE_BOOL).def(0).checkBox(875).tip(stampKeywords),
        NAMED(system_frameStamp_string, TYPE_STRING)
            .text("Kelo %keloversion | file: %filename | frame: %frame | primitives: %primitives "
                  "| render time: %rendertime")
            .editBox(874),
        NAMED(system_frameStamp_fullWidth, TYPE_BOOL).def(1).checkBox(1042),
        NAMED(system_frameStamp_justify, TYPE_INT).def(0).range(0, 2),
        NAMED(system_workInCameraSpace, TYPE_BOOL).def(1).checkBox(907),
        NAMED(system_checkForMissingFiles, TYPE_BOOL).def(0).checkBox(1065),
        NAMED(system_optimizedAtmospherics, TYPE_BOOL).def(0).checkBox(1092),
        NAMED(system_lowThreadPriority, TYPE_BOOL).def(0).checkBox(1341),
        NAMED(system_keloLog_show, TYPE_BOOL).def(1).checkBox(1338),
        NAMED(system_keloLog_level, TYPE_INT).def(3).range(1, 4).intSpinner(1339, 1340, 1.0),
        NAMED(system_keloLog_file, TYPE_FILENAME).text("c:\\KeloLog.txt").editBox(20273),
        NAMED(system_keloLog_ccToDebugger, TYPE_BOOL).def(0),
        NAMED(system_numThreads, TYPE_INT).def(0),
        legacy(81, TYPE_BOOL).def(1).checkBox(701),
        legacy(152, TYPE_BOOL).def(0).checkBox(996),
        legacy(163, TYPE_BOOL).def(0).checkBox(998),
        legacy(164, TYPE_BOOL).def(0).checkBox(1004)}},
      {12, "QMC", "QMC Sampler", 180, "About Kelo",
       {NAMED(qmc_timeDependent, TYPE_BOOL).def(1).checkBox(702).shownAs("qmc_lockToPixels"),
        NAMED(qmc_importanceSampling, TYPE_FLOAT)
            .def(1.0)
            .range(0.0, 1.0)
            .floatSpinner(833, 836, 0.1),
        NAMED(qmc_earlyTermination_amount, TYPE_FLOAT)
            .def(0.85)
            .range(0.0, 1.0)
            .floatSpinner(827, 839, 0.1),
        NAMED(qmc_earlyTermination_threshold, TYPE_FLOAT)
            .def(0.01)
            .range(0.0, 1.0)
            .floatSpinner(830, 841, 0.1),
        NAMED(qmc_earlyTermination_minSamples, TYPE_INT)
            .def(8)
            .range(2, 1000)
            .intSpinner(848, 851, 1.0),
        NAMED(qmc_subdivs_mult, TYPE_FLOAT)
            .def(1.0)
            .range(1e-06, 1000000.0)
            .floatSpinner(850, 853, 0.1),
        NAMED(qmc_pathSampler_type, TYPE_INT)
            .def(0)
            .range(0, 1)
            .dropDown(999, {"Default", "Latin super cube"})}},
      {13, "GI_PhotonMap", "Global photon map", 185, "Global Photon Map",
       {NAMED(photonMap_bounces, TYPE_INT).def(10).range(0, 100).intSpinner(941, 942, 1.0),
        NAMED(photonMap_searchDist, TYPE_WORLD)
            .def(20.0)
            .range(0.0, 1000000.0)
            .worldSpinner(944, 945, autoStep),
        NAMED(photonMap_autoDist, TYPE_BOOL).def(1).checkBox(962),
        NAMED(photonMap_maxPhotons, TYPE_INT).def(30).range(0, 10000).intSpinner(947, 948, 1.0),
        NAMED(photonMap_convert, TYPE_BOOL).def(0).checkBox(949),
        NAMED(photonMap_interpSamples, TYPE_INT).def(10).range(1, 10000).intSpinner(951, 952, 1.0),
        NAMED(photonMap_multiplier, TYPE_FLOAT)
            .def(1.0)
            .range(0.0, 1000000.0)
            .floatSpinner(960, 961, autoStep),
        NAMED(photonMap_convexHullEstimate, TYPE_BOOL).def(0).checkBox(963),
        NAMED(photonMap_storeDirectLight, TYPE_BOOL).def(1).checkBox(990),
        NAMED(photonMap_retraceCorners, TYPE_FLOAT)
            .def(0.0)
            .range(0.0, 1000000.0)
            .floatSpinner(992, 993, 0.1),
        NAMED(photonMap_retraceBounces, TYPE_INT).def(10).range(0, 1000).intSpinner(997, 1005, 1.0),
        NAMED(photonMap_maxDensity, TYPE_WORLD)
            .def(0.0)
            .range(0.0, 1000000000.0)
            .worldSpinner(1118, 1120, 1.0),
        NAMED(photonMap_mode, TYPE_INT).def(0).range(0, 1).dropDown(999, {"New map", "From file"}),
        NAMED(photonMap_loadFileName, TYPE_FILENAME).editBox(1329),
        NAMED(photonMap_saveFileName, TYPE_FILENAME),
        NAMED(photonMap_dontDelete, TYPE_BOOL).def(1).checkBox(971),
        NAMED(photonMap_autoSave, TYPE_BOOL).def(0).checkBox(972),
        NAMED(photonMap_autoSaveFileName, TYPE_FILENAME),
        NAMED(photonMap_switchToSavedMap, TYPE_BOOL).def(0).checkBox(973),
        NAMED(photonMap_showCalcPhase, TYPE_BOOL).def(0).checkBox(995),
        legacy(138, TYPE_INT).def(0)}},
      {14, "Global switches", "Global switches", 1022, "Global switches",
       {NAMED(options_displacement, TYPE_BOOL).def(1).checkBox(1028),
        NAMED(options_lights, TYPE_BOOL).def(1).checkBox(1034),
        NAMED(options_hiddenLights, TYPE_BOOL).def(1).checkBox(1128),
        NAMED(options_shadows, TYPE_BOOL).def(1).checkBox(1029),
        NAMED(options_defaultLights, TYPE_BOOL).def(1).checkBox(1035),
        NAMED(options_reflectionRefraction, TYPE_BOOL).def(1).checkBox(1030),
        NAMED(options_limitDepth, TYPE_BOOL).def(0).checkBox(1033),
        NAMED(options_maxDepth, TYPE_INT).def(2).range(1, 1000).intSpinner(1031, 1032, 1.0),
        NAMED(options_maps, TYPE_BOOL).def(1).checkBox(1036),
        NAMED(options_filterMaps, TYPE_BOOL).def(1).checkBox(1037),
        NAMED(options_transpMaxLevels, TYPE_INT).def(50).range(1, 1000).intSpinner(1387, 1388, 1.0),
        NAMED(options_transpCutoff, TYPE_FLOAT)
            .def(0.001)
            .range(0.0, 1000000.0)
            .floatSpinner(1389, 1390, 0.001),
        NAMED(options_dontRenderImage, TYPE_BOOL).def(0).checkBox(1391),
        NAMED(options_overrideMtl_on, TYPE_BOOL).def(0).checkBox(1503),
        NAMED(options_overrideMtl_mtl, TYPE_MTL).mtlButton(1513).flag(0x4000),
        NAMED(options_showGIOnly, TYPE_BOOL).def(0).checkBox(1504),
        NAMED(options_ray_bias, TYPE_FLOAT)
            .def(0.0)
            .range(0.0, 1000000.0)
            .floatSpinner(1392, 1393, 0.001),
        NAMED(options_glossyEffects, TYPE_BOOL).def(1).checkBox(1505),
        NAMED(options_geom_backfaceCull, TYPE_BOOL).def(0).checkBox(1038),
        NAMED(options_mtl_filterMaps_indirect, TYPE_BOOL).def(0).checkBox(1039),
        NAMED(options_useLegacyModels, TYPE_BOOL).def(0).checkBox(1394),
        NAMED(options_use3dsMaxPhotometricUnits, TYPE_BOOL).def(1).checkBox(1395)}},
      {15, "Kelo frame buffer", "Override output settings", 1025, "Override output settings",
       {NAMED(output_on, TYPE_BOOL).def(0).checkBox(1097),
        NAMED(output_width, TYPE_INT).def(640).range(1, 50000).intSpinner(1099, 1100, 1.0),
        NAMED(output_height, TYPE_INT).def(480).range(1, 50000).intSpinner(1101, 1102, 1.0),
        NAMED(output_aspect, TYPE_FLOAT)
            .def(1.0)
            .range(1e-09, 1000000000.0)
            .floatSpinner(20312, 20313, 0.1),
        NAMED(output_fileOnly, TYPE_BOOL).def(0).checkBox(1098),
        NAMED(output_saveFile, TYPE_BOOL).def(0).checkBox(1096),
        NAMED(output_fileName, TYPE_STRING).text(""),
        NAMED(output_saveRawFile, TYPE_BOOL).def(0).checkBox(1104),
        NAMED(output_rawFileName, TYPE_STRING).text("").editBox(1105).startsDisabled(),
        NAMED(output_useram, TYPE_BOOL).def(1).checkBox(1405),
        NAMED(output_genpreview, TYPE_BOOL).def(0).checkBox(1406).shownAs("output_genrpeview"),
        NAMED(output_splitgbuffer, TYPE_BOOL).def(0).checkBox(1614),
        NAMED(output_splitfilename, TYPE_STRING).text(""),
        NAMED(output_splitbitmap, TYPE_BITMAP).shownAs("output_splitBitmap"),
        NAMED(output_getsetsfrommax, TYPE_BOOL).def(1).checkBox(1407),
        NAMED(output_splitRGB, TYPE_BOOL).def(1).checkBox(1615),
        NAMED(output_splitAlpha, TYPE_BOOL).def(1).checkBox(1616),
        NAMED(output_renderType, TYPE_INT).def(0).range(0, 4),
        NAMED(output_regxmin, TYPE_INT).def(0).range(INT_MIN, INT_MAX).animatable(),
        NAMED(output_regxmax, TYPE_INT).def(0).range(INT_MIN, INT_MAX).animatable(),
        NAMED(output_regymin, TYPE_INT).def(0).range(INT_MIN, INT_MAX).animatable(),
        NAMED(output_regymax, TYPE_INT).def(0).range(INT_MIN, INT_MAX).animatable(),
        NAMED(output_force32bit_3dsmax_vfb, TYPE_BOOL).def(0),
        NAMED(output_rawExrUseHalf, TYPE_BOOL).def(1)}},
      {16, "Displacement", "Default displacement", 4, "Default displacement",
       {NAMED(displacement_overrideMax, TYPE_BOOL).def(1).checkBox(1422),
        NAMED(displacement_edgeLength, TYPE_FLOAT)
            .def(4.0)
            .range(1e-06, 1000000.0)
            .floatSpinner(1423, 1424, 1.0),
        NAMED(displacement_viewDependent, TYPE_BOOL).def(1).checkBox(1425),
        NAMED(displacement_maxSubdivs, TYPE_INT).def(256).range(1, 512).intSpinner(1426, 1428, 1.0),
        NAMED(displacement_tightBounds, TYPE_BOOL).def(1).checkBox(1430),
        NAMED(displacement_amount, TYPE_FLOAT)
            .def(1.0)
            .range(-1000000.0, 1000000.0)
            .floatSpinner(1427, 1429, autoStep),
        NAMED(displacement_relative, TYPE_BOOL).checkBox(1431)}},
      {17, "GI_QMC", "Quasi-Monte Carlo GI", 1123, "Quasi-Monte Carlo GI",
       {NAMED(qmcgi_subdivs, TYPE_INT).def(8).range(1, 5000).intSpinner(396, 400, 1.0),
        NAMED(qmcgi_depth, TYPE_INT).def(3).range(1, 500).intSpinner(433, 437, 1.0)}},
      {18, "GI_Lightmap", "Light cache", 1124, "Light cache",
       {NAMED(lightcache_subdivs, TYPE_INT).def(1000).range(1, 65000).intSpinner(1441, 1442, 1.0),
        NAMED(lightcache_sampleSize, TYPE_FLOAT)
            .def(0.02)
            .range(0.0, 1000000000.0)
            .floatSpinner(1433, 1434, autoStep),
        NAMED(lightcache_filter_type, TYPE_INT).def(1).dropDown(1477),
        NAMED(lightcache_filter_size, TYPE_FLOAT)
            .def(0.04)
            .range(1e-06, 1000000000.0)
            .floatSpinner(1435, 1436, autoStep),
        NAMED(lightcache_bounces, TYPE_INT).def(100).range(1, 500),
        NAMED(lightcache_showCalcPhase, TYPE_INT).def(0).checkBox(1443),
        NAMED(lightcache_storeDirectLight, TYPE_INT).def(1).checkBox(1445),
        NAMED(lightcache_scale, TYPE_INT).def(0).range(0, 1).dropDown(1456),
        NAMED(lightcache_mode, TYPE_INT)
            .def(0)
            .range(0, 3)
            .dropDown(999,
                      {"Single frame", "Fly-through", "From file", "Progressive path tracing"}),
        NAMED(lightcache_loadFileName, TYPE_FILENAME).editBox(1472),
        NAMED(lightcache_saveFileName, TYPE_FILENAME),
        NAMED(lightcache_interpSamples, TYPE_INT)
            .def(10)
            .range(1, 10000)
            .intSpinner(1447, 1449, 1.0),
        NAMED(lightcache_prefilter_on, TYPE_BOOL).def(0).checkBox(1131),
        NAMED(lightcache_prefilter_samples, TYPE_INT)
            .def(10)
            .range(2, 1000)
            .intSpinner(1459, 1461, 1.0),
        NAMED(lightcache_dontDelete, TYPE_BOOL).def(1).checkBox(20285),
        NAMED(lightcache_autoSave, TYPE_BOOL).def(0).checkBox(20286),
        NAMED(lightcache_autoSaveFileName, TYPE_FILENAME),
        NAMED(lightcache_switchToSavedMap, TYPE_BOOL).def(0).checkBox(20289),
        NAMED(lightcache_useForGlossyRays, TYPE_BOOL).def(0).checkBox(1128),
        NAMED(lightcache_numPasses, TYPE_INT).def(4).range(1, 64).intSpinner(1444, 1446, 1.0),
        NAMED(lightcache_adaptiveTracing, TYPE_BOOL).def(0).checkBox(1448),
        NAMED(lightcache_adaptiveTracing_dirsOnly, TYPE_BOOL)
            .def(0)
            .checkBox(1450)
            .shownAs("lightcahe_adaptiveTracing_dirsOnly")}},
  };
}

#undef NAMED

// Finishes what the rows could not do themselves: string ids, pointers into the table and the
// accessor. table is complete before the body starts and must not grow or shrink from then on. cd
// and filterAccessor are handed on as pointers, so both have to remain valid as long as the
// descriptions use them.
SettingsSchema::SettingsSchema(ClassDesc2* cd, PBAccessor* filterAccessor) : table(buildTable()) {
  // Blocks and rows are taken by reference on purpose. ctrl_IDs, items and enable_ctrls receive
  // addresses inside a row, and with a loop copy these would dangle as soon as the iteration
  // ended.
  for (BlockRow& block : table) {
    std::vector<ParamDef> params;
    for (Row& row : block.params) {
      // A copy, so the table's own param stays as it was written. The ids and pointers set below
      // go into this copy, which then becomes part of the description.
      ParamDef param = row.param;
      // Falls back to the internal name, so intern is not given a null pointer: filter_on is shown
      // as filter_on, qmc_timeDependent as qmc_lockToPixels. Legacy rows share the id of
      // "notUsed", except 85, which shares its id with the imageSampler_mtlID row of block 21.
      param.local_name = intern(row.displayName ? row.displayName : param.int_name);
      // The test is required because intern makes a string of its argument, which a null pointer
      // does not allow.
      if (row.tooltip) param.tooltip = intern(row.tooltip);
      // A row without a control, such as gbuffer_channelMask, keeps the default of ctrl_IDs and
      // does not point at an array of zeros.
      if (param.ctrl_count > 0) param.ctrl_IDs = row.controls;
      // All ids must be in before data() is taken below, because push_back can move the storage
      // and an earlier pointer would then refer to freed memory. The order is kept, so the text at
      // position n still stands for value n.
      for (const char* item : row.items) row.itemIds.push_back(intern(item));
      param.item_count = static_cast<int>(row.itemIds.size());
      // Spelled out because data() of an empty vector is not guaranteed to be null. A row without
      // texts thus gets a null pointer along with item_count 0; gi_primary_type is such a case,
      // although it has a drop-down list.
      param.items = row.itemIds.empty() ? nullptr : row.itemIds.data();
      // Taken by imageSampler_normal. The host expects an array of ids and a count, and the
      // address of the single member serves as an array of one, which is why the count is fixed at
      // 1.
      if (row.enabled) {
        param.enable_ctrl_count = 1;
        param.enable_ctrls = &row.enabled;
      }
      // A transient value is not held in the block, so the accessor has to supply and receive it.
      // This concerns eight rows: filter_size and the three filter_param rows of block 2, and
      // parameters 7, 8, 9 and 10 of block 3. They all share one accessor, which has to tell them
      // apart itself.
      if (param.flags & P_TRANSIENT) param.accessor = filterAccessor;
      params.push_back(param);
    }
    // P_AUTO_CONSTRUCT has the host create the block along with its owner and goes with the
    // reference number from settingsBlockRef; P_AUTO_UI has it build the rollout and goes with the
    // dialog and title. The parameters are moved in, and the pointers they carry still lead to the
    // table's rows. Being held by unique_ptr, a description keeps its address while blocks grows.
    blocks.push_back(std::make_unique<ParamBlockDesc2>(
        block.id, block.name, intern(block.displayName), cd, P_AUTO_CONSTRUCT | P_AUTO_UI,
        settingsBlockRef(block.id), block.dialog, intern(block.title), std::move(params)));
  }
}

// Defaulted here and not in the class, because Row and BlockRow are defined in this file and
// destroying the table needs their full definitions.
SettingsSchema::~SettingsSchema() = default;

// The reverse of intern: an id minus firstStringId is the index into strings. An id outside the
// interned range gives null, so a caller can look elsewhere, for example in the module's
// resources. With three strings stored, 30001 to 30003 give text, while 30000 and 30004 give null.
const char* SettingsSchema::getString(int id) const {
  size_t index = static_cast<size_t>(id - firstStringId);
  // The first test rejects smaller ids, whose negative difference has become a huge unsigned
  // number; the second rejects ids past the last string. Both are evaluated before strings is
  // accessed.
  return id >= firstStringId && index < strings.size() ? strings[index].c_str() : nullptr;
}

// Gives equal texts the same id and a new text the next free one. While the constructor runs,
// "About" and "About Kelo" of block 1 take 30001 and 30002 between them; then imageSampler_type
// takes 30003 and its three list texts 30004 to 30006. Later blocks titled "About Kelo" get the
// existing id again.
int SettingsSchema::intern(const char* text) {
  // The size is read before the text is stored, so it equals the index the text is about to get:
  // with five strings present the new id is 30006 and the index 5. For a known text, try_emplace
  // leaves the old entry alone and the computed id is dropped.
  auto [it, added] = stringIds.try_emplace(text, firstStringId + static_cast<int>(strings.size()));
  // Must happen exactly when the map gained an entry. A push for a known text, or a missing one
  // for a new text, would shift later strings against their ids, and getString would then answer
  // with the wrong text.
  if (added) strings.push_back(text);
  return it->second;
}
