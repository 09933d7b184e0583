/*
 * Registers the displacement modifier with the host, describes its parameters and rollout, and
 * keeps track of how long its result stays valid. The descriptor creates a modifier together with
 * its block, and a later edit of that block comes back through NotifyRefChanged, which has
 * updateControls grey out what the chosen type does not use. RenderBegin and updateForRender store
 * the interval over which map and settings hold. LocalValidity intersects its answer with that
 * interval, and a map change or invalidate empties it, so the modifier reports no validity until
 * one of the two stores it again.
 */
#include "displacement/kelodisplacementmod.h"

#include "displacement/displacementmoddialog.h"
#include "displacement/landscapegrid.h"
#include "foundation/moduleinstance.h"
#include "host/classdesc.h"
#include "host/mtl.h"
#include "host/paramtable.h"
#include "host/remapdir.h"

#include <iterator>

namespace {

namespace dialog = displacementmoddialog;

// String ids of the rollout title and the parameters' local names.
constexpr int parametersString = 67;
// Shared by parameters 14 to 16, which localNameString leaves out: id 13 gives 1584 and id 17
// gives 1585, with no string between them.
constexpr int notUsedString = 73;
// Parameter 24 lies past the run that localNameString covers, which ends with 1591 for id 23.
constexpr int filterBlurString = 1624;
// Parameters 0-13 and 17-23 are named by 1571 on, in id order.
constexpr int localNameString(int id) { return id < 14 ? 1571 + id : 1571 + id - 3; }

// The command panel's interface while the rollout is open.
IObjParam* editInterface = nullptr;

class KeloDisplacementModClassDesc : public ClassDesc2 {
public:
  int IsPublic() override { return 1; }
  // MakeAutoParamBlocks builds the block that modBlock describes and attaches it as reference
  // blockRef. The result is cast to Modifier first because a void pointer carries no type by which
  // the host could adjust it later.
  void* Create(BOOL) override {
    auto* mod = new KeloDisplacementMod;
    MakeAutoParamBlocks(mod);
    return static_cast<Modifier*>(mod);
  }
  const char* ClassName() override { return "KeloDisplacementMod"; }
  SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
  Class_ID ClassID() override { return keloDisplacementModClassId; }
  const char* Category() override { return ""; }
  const char* InternalName() override { return "KeloDisplacementMod"; }
  HINSTANCE HInstance() override { return moduleInstance(); }
};

// Has to stand before modBlock, whose constructor takes its address and registers with it: objects
// at namespace scope in one file are built in order of declaration.
KeloDisplacementModClassDesc modDesc;
KeloDisplacementModDlgProc modDlgProc;

// The dialog control ids of one parameter; the array length N becomes the control count in
// withControls.
template <int N>
struct Controls {
  int ids[N];
};

// Each pair is the edit field followed by its spinner, the order that TYPE_SPINNER expects.
constexpr Controls<2> amountUI{{222, 239}}, resolutionUI{{228, 247}}, precisionUI{{258, 266}}, shiftUI{{274, 280}},
    channelUI{{288, 296}}, waterLevelUI{{304, 310}}, maxSubdivsUI{{233, 252}}, edgeThreshUI{{246, 265}},
    minSubdivsUI{{235, 254}}, edgeLengthUI{{237, 256}}, filterBlurUI{{289, 297}};
constexpr Controls<1> texmapUI{{dialog::texmapButton}}, tightBoundsUI{{868}}, waterLevelOnUI{{871}},
    filterMapUI{{909}}, useObjectMtlUI{{1074}}, keepContinuityUI{{1090}}, tightBounds3dUI{{1076}},
    viewDependentUI{{1093}}, relativeUI{{1421}};
// The position of a radio button is the value it stores, so the order must match DisplacementType:
// 1069 sets 0, 1070 sets 1 and 1071 sets 2.
constexpr Controls<3> typeUI{{1069, 1070, 1071}};

// The definition keeps a pointer to controls.ids and does not copy the ids, so the argument must
// have static storage, as the constants above do; a temporary would leave the pointer dangling.
template <int N>
ParamDef withControls(ParamDef d, ControlType2 type, const Controls<N>& controls) {
  d.ctrl_type = type;
  d.ctrl_count = N;
  d.ctrl_IDs = controls.ids;
  return d;
}

// Overwrites the flags instead of adding to them, so a caller passes the complete set in one call.
ParamDef named(ParamDef d, int localName, int flags = 0) {
  d.local_name = localName;
  d.flags = flags;
  return d;
}

ParamDef spinnerOf(ParamDef d, const Controls<2>& controls, EditSpinnerType spin, float scale) {
  d = withControls(d, TYPE_SPINNER, controls);
  d.spin_type = spin;
  d.spin_scale = scale;
  return d;
}

// The one builder that sets P_ANIMATABLE. Amount, shift and water level value are made with it and
// can therefore differ from frame to frame, which is why LocalValidity asks for their intervals.
ParamDef worldParam(ParamID id, const char* name, float def, const Controls<2>& controls) {
  return spinnerOf(named(ranged(paramDef(id, name, TYPE_WORLD, floatValue(def)), floatValue(-1000000.0f),
                                floatValue(1000000.0f)),
                         localNameString(id), P_ANIMATABLE),
                   controls, EDITTYPE_UNIVERSE, 0.1f);
}

// Attaches no control by itself: intSpinner and typeParam add theirs, while acceleration,
// cacheSize and precalcLevel stay without one.
ParamDef intParam(ParamID id, const char* name, int def, int low, int high, int localName) {
  return named(ranged(paramDef(id, name, TYPE_INT, intValue(def)), intValue(low), intValue(high)), localName);
}

ParamDef intSpinner(ParamID id, const char* name, int def, int low, int high, const Controls<2>& controls) {
  return spinnerOf(intParam(id, name, def, low, high, localNameString(id)), controls, EDITTYPE_INT, 1.0f);
}

ParamDef floatSpinner(ParamID id, const char* name, float def, float low, float high, int localName,
                      const Controls<2>& controls, float scale) {
  return spinnerOf(named(ranged(paramDef(id, name, TYPE_FLOAT, floatValue(def)), floatValue(low), floatValue(high)),
                         localName),
                   controls, EDITTYPE_FLOAT, scale);
}

// A null controls pointer, as useAverage passes, makes a parameter that is stored but has no check
// box in the rollout.
ParamDef checkBox(ParamID id, const char* name, int def, const Controls<1>* controls) {
  ParamDef d = named(paramDef(id, name, TYPE_BOOL, intValue(def)), localNameString(id));
  return controls ? withControls(d, TYPE_SINGLECHEKBOX, *controls) : d;
}

// With P_OWNERS_REF the map is held as the modifier's own reference and not the block's. The refno
// tells the block which slot to use, so the parameter and the texmap member name the same map.
ParamDef texmapParam() {
  ParamDef d = withControls(named(paramDef(dm_texmap, "texmap", TYPE_TEXMAP), localNameString(dm_texmap), P_OWNERS_REF),
                            TYPE_TEXMAPBUTTON, texmapUI);
  d.refno = KeloDisplacementMod::texmapRef;
  return d;
}

ParamDef typeParam() {
  return withControls(intParam(dm_type, "type", displacement3d, 0, 2, localNameString(dm_type)), TYPE_RADIO, typeUI);
}

// P_AUTO_CONSTRUCT lets MakeAutoParamBlocks create the block and P_AUTO_UI builds the rollout from
// the dialog template. Parameters are addressed by id and not by position, so type (11) can follow
// precalcLevel (16) in the list.
ParamBlockDesc2 modBlock(
    0, "KeloDisplacementMod", 0, &modDesc, P_AUTO_CONSTRUCT | P_AUTO_UI, KeloDisplacementMod::blockRef,
    dialog::templateId, parametersString,
    {
        worldParam(dm_amount, "amount", 1.0f, amountUI),
        intSpinner(dm_resolution, "resolution", 512, 1, 16384, resolutionUI),
        texmapParam(),
        intSpinner(dm_precision, "precision", 8, 1, 100, precisionUI),
        checkBox(dm_tightBounds, "tightBounds", 1, &tightBoundsUI),
        worldParam(dm_shift, "shift", 0.0f, shiftUI),
        checkBox(dm_useAverage, "useAverage", 0, nullptr),
        intSpinner(dm_texmapChannel, "texmapChannel", 1, 1, 100, channelUI),
        checkBox(dm_waterLevelOn, "waterLevelOn", 0, &waterLevelOnUI),
        worldParam(dm_waterLevelValue, "waterLevelValue", 0.0f, waterLevelUI),
        checkBox(dm_filterMap, "filterMap", 1, &filterMapUI),
        intSpinner(dm_maxSubdivs, "maxSubdivs", 256, 1, 512, maxSubdivsUI),
        checkBox(dm_useObjectMtl, "useObjectMtl", 0, &useObjectMtlUI),
        intParam(dm_acceleration, "acceleration", 2, 0, 2, notUsedString),
        intParam(dm_cacheSize, "cacheSize", 5000, 100, 1000000000, notUsedString),
        intParam(dm_precalcLevel, "precalcLevel", 3, 0, 16384, notUsedString),
        typeParam(),
        checkBox(dm_keepContinuity, "keepContinuity", 0, &keepContinuityUI),
        floatSpinner(dm_edgeThresh, "edgeThresh", 0.05f, 0.001f, 0.5f, localNameString(dm_edgeThresh), edgeThreshUI,
                     0.1f),
        intSpinner(dm_minSubdivs, "minSubdivs", 8, 1, 16384, minSubdivsUI),
        floatSpinner(dm_edgeLength, "edgeLength", 4.0f, 0.000001f, 1000000.0f, localNameString(dm_edgeLength),
                     edgeLengthUI, 0.5f),
        checkBox(dm_tightBounds3d, "tightBounds3d", 1, &tightBounds3dUI),
        checkBox(dm_viewDependent, "viewDependent", 1, &viewDependentUI),
        checkBox(dm_relativeToBBox, "relativeToBBox", 0, &relativeUI),
        floatSpinner(dm_filterBlur, "filterBlur", 0.001f, 0.0f, 1000000.0f, filterBlurString, filterBlurUI, 0.1f),
    });

// The map and, depth first, every map under it.
template <class F>
void forEachMap(Texmap* map, F&& visit) {
  // Ends the recursion at empty sub-map slots and lets callers pass a modifier's missing map.
  // Nothing records visited maps, so one that is reached along two branches is visited twice.
  if (map == nullptr) return;
  visit(map);
  for (int i = 0; i < map->NumSubTexmaps(); i++) forEachMap(map->GetSubTexmap(i), visit);
}

// The parameters whose change re-runs the rollout's enabling.
bool changesEnabling(ParamID id) {
  // Whatever updateControls reads from the block must be listed here, otherwise the rollout keeps
  // its old state after an edit until something else refreshes it.
  switch (id) {
  case dm_useAverage:
  case dm_waterLevelOn:
  case dm_filterMap:
  case dm_type:
  case dm_useObjectMtl:
  case dm_keepContinuity:
  case dm_viewDependent:
    return true;
  default:
    return false;
  }
}

// For labels, group boxes and buttons addressed by window id; controls bound to a parameter go
// through enableParams, which reaches the edit field and spinner together.
void enableControls(HWND window, std::initializer_list<int> ids, BOOL on) {
  for (int id : ids) EnableWindow(GetDlgItem(window, id), on);
}

void enableParams(IParamMap2* map, std::initializer_list<ParamID> ids, BOOL on) {
  for (ParamID id : ids) map->Enable(id, on);
}

}  // namespace

// Hands out the address of a static object, so the caller must not delete it.
ClassDesc2* GetKeloDisplacementModDesc() { return &modDesc; }

// The header only forward declares LandscapeGrid, so the delete belongs here, where the type is
// complete and its destructor is known. Without a grid it deletes null, which does nothing.
KeloDisplacementMod::~KeloDisplacementMod() {
  delete landscapeGrid;
  landscapeGrid = nullptr;
}

// The dialog procedure is set before the descriptor opens the rollout, so that it is in place when
// WM_INITDIALOG arrives and sets the first enabling.
void KeloDisplacementMod::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) {
  editInterface = ip;
  modBlock.SetUserDlgProc(&modDlgProc);
  modDesc.BeginEditParams(ip, this, flags, prev);
}

void KeloDisplacementMod::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) {
  modDesc.EndEditParams(ip, this, flags, next);
  editInterface = nullptr;
}

Animatable* KeloDisplacementMod::SubAnim(int i) {
  if (i == 0) return pblock;
  if (i == 1) return texmap;
  return nullptr;
}

// The buffer starts empty, so a string that fails to load gives an empty name; one longer than 63
// characters is cut.
std::string KeloDisplacementMod::SubAnimName(int i) {
  if (i == 0) {
    char text[64] = "";
    LoadStringA(modDesc.HInstance(), parametersString, text, sizeof text);
    return text;
  }
  return i == 1 ? "Texmap" : "";
}

// Takes the map's validity at t as well, whereas updateForRender can be given a separate texture
// time.
int KeloDisplacementMod::RenderBegin(TimeValue t, ULONG flags) {
  forEachMap(texmap, [&](Texmap* map) { map->RenderBegin(t, flags); });
  keptValidity = renderValidity(t, t);
  return 1;
}

int KeloDisplacementMod::RenderEnd(TimeValue t) {
  forEachMap(texmap, [&](Texmap* map) { map->RenderEnd(t); });
  return 1;
}

RefTargetHandle KeloDisplacementMod::GetReference(int i) {
  if (i == blockRef) return pblock;
  if (i == texmapRef) return texmap;
  return nullptr;
}

void KeloDisplacementMod::SetReference(int i, RefTargetHandle target) {
  if (i == blockRef) pblock = static_cast<IParamBlock2*>(target);
  // A scene file may name an object of another kind here.
  if (i == texmapRef) texmap = dynamic_cast<Texmap*>(target);
}

RefResult KeloDisplacementMod::NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&, RefMessage message) {
  if (message != REFMSG_CHANGE) return REF_SUCCEED;
  // The null test matters while the modifier has no block or map: a null target would otherwise
  // equal the null member and be taken for it.
  if (target != nullptr && target == pblock) {
    IParamMap2* map = modDesc.GetParamMap(&modBlock);
    // There is a parameter map only while the rollout is open; with it closed there are no
    // controls to update.
    if (map != nullptr && changesEnabling(pblock->LastNotifyParamID())) updateControls(map->GetHWnd(), map);
    modDesc.InvalidateUI(&modBlock);
  } else if (target != nullptr && target == texmap) {
    // LocalValidity now returns an empty interval, whatever the parameters say, until the next
    // RenderBegin or updateForRender.
    keptValidity.SetEmpty();
  }
  return REF_SUCCEED;
}

// Built with plain new and not through Create, since the block comes from the remapped clone.
// ReplaceReference registers each dependency, which a direct assignment to the members would not.
// The height grid is not carried over, so the two modifiers never delete the same one.
ReferenceTarget* KeloDisplacementMod::Clone(RemapDir& remap) {
  auto* mod = new KeloDisplacementMod;
  BaseClone(this, mod, remap);
  mod->ReplaceReference(blockRef, pblock ? remap.CloneRef(pblock) : nullptr);
  mod->ReplaceReference(texmapRef, texmap ? remap.CloneRef(texmap) : nullptr);
  return mod;
}

// The values read are thrown away; each GetValue is called for narrowing valid to the span over
// which its parameter holds. If amount holds over [0, 100] and the kept validity is [50, 50], the
// answer is [50, 50].
Interval KeloDisplacementMod::LocalValidity(TimeValue t) {
  Interval valid = FOREVER;
  float value = 0.0f;
  int waterLevelOn = 0;
  pblock->GetValue(dm_amount, t, value, valid);
  pblock->GetValue(dm_shift, t, value, valid);
  // The switch is read into an interval of its own, so that only the water level value can narrow
  // the result.
  Interval unused = FOREVER;
  pblock->GetValue(dm_waterLevelOn, t, waterLevelOn, unused);
  if (waterLevelOn) pblock->GetValue(dm_waterLevelValue, t, value, valid);
  return valid & keptValidity;
}

float KeloDisplacementMod::getAmount(TimeValue t) { return pblock->GetFloat(dm_amount, t); }

// Time 0 serves for every frame, because this parameter and type are not animatable.
int KeloDisplacementMod::getMapChannel() { return pblock->GetInt(dm_texmapChannel, 0); }

int KeloDisplacementMod::getType() { return pblock->GetInt(dm_type, 0); }

Interval KeloDisplacementMod::renderValidity(TimeValue t, TimeValue tTex) {
  // The map is asked at the texture time and the parameters below at t; the two differ when the
  // caller passes different times.
  Interval valid = texmap ? texmap->Validity(tTex) : FOREVER;
  float f = 0.0f;
  int i = 0;
  pblock->GetValue(dm_amount, t, f, valid);
  pblock->GetValue(dm_shift, t, f, valid);
  Interval unused = FOREVER;
  if (pblock->GetValue(dm_waterLevelOn, t, i, unused) && i) pblock->GetValue(dm_waterLevelValue, t, f, valid);
  pblock->GetValue(dm_filterMap, t, i, valid);
  pblock->GetValue(dm_useObjectMtl, t, i, valid);
  pblock->GetValue(dm_keepContinuity, t, i, valid);
  pblock->GetValue(dm_edgeThresh, t, f, valid);
  return valid;
}

void KeloDisplacementMod::updateForRender(TimeValue t, TimeValue tTex) {
  keptValidity = renderValidity(t, tTex);
  forEachMap(texmap, [&](Texmap* map) {
    map->LoadMapFiles(tTex);
    // A fresh interval for each map keeps one map's validity from narrowing the next. What Update
    // leaves in it is dropped, since renderValidity has already taken the validity from the root
    // map.
    Interval forever = FOREVER;
    map->Update(tTex, forever);
  });
}

void KeloDisplacementMod::invalidate() { keptValidity.SetEmpty(); }

void updateControls(HWND window, IParamMap2* map) {
  IParamBlock2* block = map->GetParamBlock();
  const BOOL is2d = block->GetInt(dm_type, 0) == displacement2d;
  enableControls(window, {dialog::group2d, dialog::resolutionLabel, dialog::precisionLabel}, is2d);
  enableParams(map, {dm_useAverage, dm_tightBounds, dm_resolution, dm_precision}, is2d);
  enableControls(window,
                 {dialog::group3d, dialog::edgeThreshLabel, dialog::pixelsLabel, dialog::edgeLengthLabel,
                  dialog::maxSubdivsLabel},
                 !is2d);
  enableParams(map,
               {dm_maxSubdivs, dm_minSubdivs, dm_edgeLength, dm_useObjectMtl, dm_acceleration, dm_cacheSize,
                dm_precalcLevel, dm_keepContinuity, dm_edgeThresh, dm_tightBounds3d, dm_viewDependent},
               !is2d);
  // 2D displacement uses the modifier's map in any case, the other types only with useObjectMtl
  // off. With type 1 and useObjectMtl 1, the map button, channel and filter switch are all greyed.
  const BOOL mapped = is2d || !block->GetInt(dm_useObjectMtl);
  enableControls(window, {dialog::texmapLabel, dialog::texmapChannelLabel, dialog::texmapButton}, mapped);
  enableParams(map, {dm_texmapChannel, dm_filterMap}, mapped);
  enableControls(window, {dialog::shiftLabel}, TRUE);
  map->Enable(dm_shift, TRUE);
  // Has to come after the enabling by type above, which switches the edge threshold on for every
  // type but 2D; here it is taken back when keepContinuity is off.
  if (!is2d) {
    const BOOL continuity = block->GetInt(dm_keepContinuity) != 0;
    enableControls(window, {dialog::edgeThreshLabel}, continuity);
    map->Enable(dm_edgeThresh, continuity);
  }
  map->Enable(dm_waterLevelValue, block->GetInt(dm_waterLevelOn) != 0);
  // The pixels label is hidden and not greyed, as the edge length is not measured in pixels when
  // viewDependent is off.
  ShowWindow(GetDlgItem(window, dialog::pixelsLabel), block->GetInt(dm_viewDependent) ? SW_SHOW : SW_HIDE);
  const BOOL filtered = block->GetInt(dm_filterMap) != 0;
  enableControls(window, {dialog::filterBlurLabel}, filtered);
  map->Enable(dm_filterBlur, filtered);
}

// NotifyRefChanged reacts only to edits, so the state for a freshly opened page is set here. FALSE
// leaves the message to the default handling.
INT_PTR KeloDisplacementModDlgProc::DlgProc(TimeValue, IParamMap2* map, HWND window, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) updateControls(window, map);
  return FALSE;
}
