/*
 * Describes the fur class to the host: one static descriptor, three parameter block descriptions
 * attached to it, and the functions that create and edit fur objects. Small helpers build each
 * parameter's definition from its name, default, range and control ids. The static objects depend
 * on their order here: the descriptor comes first, then the blocks that register with it, then the
 * binding of the rollout procedures. When a fur is created, its constructor comes back to this
 * descriptor for its default blocks.
 */
#include "kelofurdesc.h"

#include "furcreatemode.h"
#include "furdialogs.h"
#include "furparamids.h"
#include "furstrings.h"
#include "kelofur.h"
#include "tuffelinstance.h"

#include "host/coreinterface.h"
#include "host/inode.h"
#include "host/paramblockdesc.h"

namespace {

using namespace fur;

// Control ids of the Parameters rollout, which must match its dialog template. A spinner takes two
// ids, the edit field and then the arrows. The definitions store pointers to these arrays, so they
// must have static lifetime.
constexpr int sourceButton[] = {1018};
constexpr int sidesSpinner[] = {1008, 1009};
constexpr int knotsSpinner[] = {1010, 1011};
constexpr int thicknessSpinner[] = {1002, 1003};
constexpr int gravitySpinner[] = {1006, 1007};
constexpr int bendSpinner[] = {1038, 1039};
constexpr int lengthSpinner[] = {1000, 1001};
constexpr int flatNormalsCheck[] = {1037};
// One button for each value, in value order: 1012 stands for 0 and 1013 for 1. Reordering the ids
// would change what a click stores.
constexpr int distributionRadios[] = {1012, 1013};
constexpr int perFaceSpinner[] = {1014, 1015};
constexpr int perAreaSpinner[] = {1016, 1017};
constexpr int lengthVarSpinner[] = {1004, 1005};
constexpr int thicknessVarSpinner[] = {1019, 1020};
constexpr int gravityVarSpinner[] = {1023, 1024};
constexpr int directionVarSpinner[] = {1021, 1022};
constexpr int placementRadios[] = {1025, 1026, 1027};
constexpr int materialIDSpinner[] = {1028, 1029};
constexpr int referenceFrameSpinner[] = {1030, 1031};
constexpr int generateWcoordCheck[] = {1033};
constexpr int wChannelSpinner[] = {1034, 1035};

// Ids of the Maps rollout. Some repeat ids from above, such as 1038 and 1039 of the bend spinner;
// that does no harm, because an id has to be unique only within its own dialog.
constexpr int lengthOnCheck[] = {1038};
constexpr int lengthMapButton[] = {1039};
constexpr int baseChanSpinner[] = {1046, 1047};
constexpr int directionOnCheck[] = {1040};
constexpr int directionMapButton[] = {1041};
constexpr int initialDirectionOnCheck[] = {1052};
constexpr int initialDirectionMapButton[] = {1053};
constexpr int bendOnCheck[] = {1042};
constexpr int bendMapButton[] = {1043};
constexpr int gravityOnCheck[] = {1044};
constexpr int gravityMapButton[] = {1045};
constexpr int densityOnCheck[] = {1048};
constexpr int densityMapButton[] = {1049};
constexpr int thicknessOnCheck[] = {1050};
constexpr int thicknessMapButton[] = {1051};

// Ids of the Viewport display rollout, again numbered apart from the other two dialogs.
constexpr int previewCheck[] = {1048};
constexpr int maxHairsSpinner[] = {1050, 1051};
constexpr int autoUpdateCheck[] = {1049};

// Shared limits. The lower one keeps length, thickness and perArea above zero, while gravity runs
// from -huge to huge and so may point either way.
constexpr float huge = 1000000.0f;
constexpr float tiny = 0.000001f;
// The first flag lets MakeAutoParamBlocks create the block, the second lets the descriptor open
// its rollout. Because of them each description below also gives a reference number, a dialog
// template and a title.
constexpr int autoBlocks = P_AUTO_CONSTRUCT | P_AUTO_UI;

// The number of controls is deduced from the array, so count and ids cannot disagree. No range is
// set here; ranged adds one where a parameter needs it, and materialID and referenceFrame go
// without.
template <size_t N>
ParamDef spinner(ParamID id, const char *name, ParamType2 type, int flags, int localName, PB2Value def,
                 const int (&ids)[N], EditSpinnerType edit, float scale) {
  return {.ID = id, .int_name = name, .type = type, .flags = flags, .local_name = localName, .def = def,
          .ctrl_type = TYPE_SPINNER, .ctrl_count = static_cast<int>(N), .ctrl_IDs = ids, .spin_scale = scale,
          .spin_type = edit};
}

// Works on a copy and returns it, so it can wrap any other helper's result. The limits must fill
// the same member as the default: numKnots uses .i for 8 within 2 to 100, lengthVar uses .f for
// 0.2 within 0 to 1.
ParamDef ranged(ParamDef def, PB2Value low, PB2Value high) {
  def.has_range = true;
  def.range_low = low;
  def.range_high = high;
  return def;
}

// For controls other than spinners. It sets no flags, so a parameter made this way is not marked
// animatable.
template <size_t N>
ParamDef control(ParamID id, const char *name, ParamType2 type, int localName, PB2Value def, ControlType2 ctrl,
                 const int (&ids)[N]) {
  return {.ID = id, .int_name = name, .type = type, .local_name = localName, .def = def, .ctrl_type = ctrl,
          .ctrl_count = static_cast<int>(N), .ctrl_IDs = ids};
}

// The default is 1, so a new fur starts with its check boxes ticked, including the switches of
// maps that have not been picked yet.
ParamDef check(ParamID id, const char *name, int localName, const int (&ids)[1]) {
  return control(id, name, TYPE_BOOL, localName, {.i = 1}, TYPE_SINGLECHEKBOX, ids);
}

// The default is left empty: no map until the user picks one.
ParamDef mapButton(ParamID id, const char *name, int localName, const int (&ids)[1]) {
  return control(id, name, TYPE_TEXMAP, localName, {}, TYPE_TEXMAPBUTTON, ids);
}

// The control starts greyed out. numSides uses this, and updateParamsUI does not enable it later.
ParamDef disabled(ParamDef def) {
  def.ctrl_enabled = false;
  return def;
}

// Must stay above the block descriptions: they take its address while they are constructed, and
// objects in one source file are constructed in the order of their definitions.
KeloFurClassDesc furDesc;

// The table order is the order in which the host enumerates each block.
ParamBlockDesc2 furParams(
    paramsBlockId, "KeloFurParams", 0, &furDesc, autoBlocks, paramsBlockId, furdialogs::paramsDialogId,
    paramsTitleStringId,
    {
        control(sourceNode, "sourceNode", TYPE_INODE, 3, {}, TYPE_PICKNODEBUTTON, sourceButton),
        disabled(ranged(spinner(numSides, "numSides", TYPE_INT, 0, 5, {.i = 3}, sidesSpinner, EDITTYPE_INT, 1.0f),
                        {.i = 3}, {.i = 24})),
        ranged(spinner(numKnots, "numKnots", TYPE_INT, 0, 4, {.i = 8}, knotsSpinner, EDITTYPE_INT, 1.0f), {.i = 2},
               {.i = 100}),
        ranged(spinner(thickness, "thickness", TYPE_WORLD, P_ANIMATABLE, 6, {.f = 0.2f}, thicknessSpinner,
                       EDITTYPE_UNIVERSE, 0.1f),
               {.f = tiny}, {.f = huge}),
        ranged(spinner(gravity, "gravity", TYPE_WORLD, P_ANIMATABLE, 7, {.f = -3.0f}, gravitySpinner,
                       EDITTYPE_UNIVERSE, 0.0f),
               {.f = -huge}, {.f = huge}),
        ranged(spinner(bend, "bend", TYPE_FLOAT, P_ANIMATABLE, 29, {.f = 1.0f}, bendSpinner, EDITTYPE_FLOAT, 0.0f),
               {.f = 0.0f}, {.f = huge}),
        ranged(spinner(length, "length", TYPE_WORLD, P_ANIMATABLE, 8, {.f = 15.0f}, lengthSpinner,
                       EDITTYPE_UNIVERSE, 0.0f),
               {.f = tiny}, {.f = huge}),
        check(flatNormals, "flatNormals", 21, flatNormalsCheck),
        ranged(control(distribution, "distribution", TYPE_INT, 10, {.i = distributionPerArea}, TYPE_RADIO,
                       distributionRadios),
               {.i = 0}, {.i = 1}),
        ranged(spinner(perFace, "perFace", TYPE_INT, 0, 11, {.i = 1}, perFaceSpinner, EDITTYPE_INT, 1.0f),
               {.i = 1}, {.i = 1000000}),
        ranged(spinner(perArea, "perArea", TYPE_FLOAT, 0, 12, {.f = 0.2f}, perAreaSpinner, EDITTYPE_FLOAT, 0.0f),
               {.f = tiny}, {.f = huge}),
        ranged(spinner(lengthVar, "lengthVar", TYPE_FLOAT, P_ANIMATABLE, 9, {.f = 0.2f}, lengthVarSpinner,
                       EDITTYPE_FLOAT, 0.1f),
               {.f = 0.0f}, {.f = 1.0f}),
        ranged(spinner(thicknessVar, "thicknessVar", TYPE_FLOAT, P_ANIMATABLE, 13, {.f = 0.2f},
                       thicknessVarSpinner, EDITTYPE_FLOAT, 0.1f),
               {.f = 0.0f}, {.f = 1.0f}),
        ranged(spinner(gravityVar, "gravityVar", TYPE_FLOAT, P_ANIMATABLE, 14, {.f = 0.2f}, gravityVarSpinner,
                       EDITTYPE_FLOAT, 0.1f),
               {.f = 0.0f}, {.f = 1.0f}),
        ranged(spinner(directionVar, "directionVar", TYPE_FLOAT, P_ANIMATABLE, 15, {.f = 0.2f},
                       directionVarSpinner, EDITTYPE_FLOAT, 0.1f),
               {.f = 0.0f}, {.f = huge}),
        ranged(control(placement, "placement", TYPE_INT, 16, {.i = placementAll}, TYPE_RADIO, placementRadios),
               {.i = 0}, {.i = 2}),
        spinner(materialID, "materialID", TYPE_INT, 0, 17, {.i = 1}, materialIDSpinner, EDITTYPE_INT, 1.0f),
        spinner(referenceFrame, "referenceFrame", TYPE_INT, 0, 18, {.i = 0}, referenceFrameSpinner, EDITTYPE_TIME,
                0.0f),
        check(generateWcoord, "generateWcoord", 19, generateWcoordCheck),
        ranged(spinner(wChannel, "wChannel", TYPE_INT, 0, 20, {.i = 1}, wChannelSpinner, EDITTYPE_INT, 1.0f),
               {.i = 1}, {.i = 99}),
    });

// The block id is passed twice, as the block's id and as its reference number. KeloFur indexes its
// blocks by these ids, so the two must stay equal. The numbers after the names are string ids, and
// 41 and 42 stand among lower ones because the order here is that of the parameters, not of the
// string table.
ParamBlockDesc2 furMaps(mapsBlockId, "KeloFurMaps", 0, &furDesc, autoBlocks, mapsBlockId, furdialogs::mapsDialogId,
                        mapsTitleStringId,
                        {
                            check(map_length_on, "map_length_on", 23, lengthOnCheck),
                            mapButton(map_length, "map_length", 24, lengthMapButton),
                            ranged(spinner(map_base_chan, "map_base_chan", TYPE_INT, 0, 32, {.i = 1}, baseChanSpinner,
                                           EDITTYPE_INT, 0.0f),
                                   {.i = 0}, {.i = 99}),
                            check(map_direction_on, "map_direction_on", 25, directionOnCheck),
                            mapButton(map_direction, "map_direction", 26, directionMapButton),
                            check(map_initialDirection_on, "map_initialDirection_on", 41, initialDirectionOnCheck),
                            mapButton(map_initialDirection, "map_initialDirection", 42, initialDirectionMapButton),
                            check(map_bend_on, "map_bend_on", 27, bendOnCheck),
                            mapButton(map_bend, "map_bend", 28, bendMapButton),
                            check(map_gravity_on, "map_gravity_on", 30, gravityOnCheck),
                            mapButton(map_gravity, "map_gravity", 31, gravityMapButton),
                            check(map_density_on, "map_density_on", 33, densityOnCheck),
                            mapButton(map_density, "map_density", 34, densityMapButton),
                            check(map_thickness_on, "map_thickness_on", 35, thicknessOnCheck),
                            mapButton(map_thickness, "map_thickness", 36, thicknessMapButton),
                        });

// The cap starts at 1000 strands and cannot go below 1; to show none, the user turns
// viewport_preview off instead.
ParamBlockDesc2 furDisplay(displayBlockId, "KeloFurDisplay", 0, &furDesc, autoBlocks, displayBlockId,
                           furdialogs::displayDialogId, displayTitleStringId,
                           {
                               check(viewport_preview, "viewport_preview", 38, previewCheck),
                               ranged(spinner(viewport_maxHairs, "viewport_maxHairs", TYPE_INT, 0, 39, {.i = 1000},
                                              maxHairsSpinner, EDITTYPE_INT, 0.0f),
                                      {.i = 1}, {.i = 100000000}),
                               check(viewport_autoUpdate, "viewport_autoUpdate", 40, autoUpdateCheck),
                           });

// The two rollouts with procedures take the descriptor's own.
[[maybe_unused]] const bool rolloutProcsBound = [] {
  // Runs while the module loads, after the descriptor and both blocks exist and before a rollout
  // can open. The procedures are members of the descriptor, which is why their DeleteThis does
  // nothing.
  furParams.SetUserDlgProc(&furDesc.paramsProc());
  furDisplay.SetUserDlgProc(&furDesc.displayProc());
  return true;
}();

}  // namespace

// The argument is ignored: the object gets its default blocks whatever the host creates it for.
// The caller owns the result.
void *KeloFurClassDesc::Create(BOOL) { return new KeloFur(); }

// Creation is left to the one shared creation mode, which EndCreate must reach again to end what
// was begun here; hence the instance() call in both.
int KeloFurClassDesc::BeginCreate(Interface *ip) {
  FurCreateMode::instance().begin(ip);
  return 1;
}

int KeloFurClassDesc::EndCreate(Interface *ip) {
  FurCreateMode::instance().end(ip);
  return 1;
}

BOOL KeloFurClassDesc::OkToCreate(Interface *ip) {
  // Exactly one node must be selected, which also makes index 0 valid below. With none or two
  // selected the answer is FALSE.
  if (ip->GetSelNodeCount() != 1) return FALSE;
  // The node is judged by its evaluated state at the current time, not by its base object. A node
  // that evaluates to nothing, or to something like a light or a camera, is refused.
  Object *obj = ip->GetSelNode(0)->EvalWorldState(ip->GetTime()).obj;
  return obj != nullptr && obj->SuperClassID() == GEOMOBJECT_CLASS_ID;
}

// Both procedures and the interface pointer change together, so the rollouts follow a single
// object. EndEditParams passes nulls, after which the procedures ignore their messages.
void KeloFurClassDesc::startEditing(KeloFur *fur, Interface *ip) {
  paramsProc_.setObject(fur);
  displayProc_.setObject(fur);
  ip_ = ip;
}

// The module whose resources hold the dialog templates and strings named by the ids above.
HINSTANCE KeloFurClassDesc::HInstance() { return tuffelInstance(); }

// The descriptor is static and shared by all fur objects; callers must not delete it.
KeloFurClassDesc *GetKeloFurDesc() { return &furDesc; }
