/*
 * Defines a light plug-in for the host: its class descriptor, its parameter block with rollout,
 * and the light's behaviour in the viewport, on disk and towards renderers. The parameter block
 * holds the state, and drawing, evaluation and unit conversion read it at the requested time.
 * Edits come back through NotifyRefChanged, which converts the multiplier, keeps the dome radii
 * apart and refreshes the rollout. The block description and the rollout procedure are shared by
 * all lights, so BeginEditParams points them at the edited light and the destructor detaches them.
 * Load marks a light as old until its version chunks say otherwise, and a post-load callback then
 * upgrades it.
 */
#include "lights/kelolight.h"

#include "foundation/moduleinstance.h"
#include "foundation/resources.h"
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/graphicswindow.h"
#include "host/inode.h"
#include "host/isave.h"
#include "host/paramblock.h"
#include "host/paramdimension.h"
#include "host/parammap2.h"
#include "host/paramtable.h"
#include "host/remapdir.h"
#include "host/renderer.h"
#include "renderer/rendereroptions.h"
#include "host/viewexp.h"
#include "lights/arealightdesc.h"
#include "lights/kelolightdialog.h"
#include "lights/kelolightresources.h"
#include "renderer/krender.h"
#include "renderer/krenderscripting.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

constexpr BlockID paramsBlockId = 0;
// Load accepts this chunk, while Save writes only the three chunks below.
constexpr USHORT nameTableChunk = 0x100;
constexpr USHORT exclListChunk = 0x200;
constexpr USHORT orientationVersionChunk = 0x300;
constexpr USHORT fileVersionChunk = 0x301;
constexpr int32_t currentOrientationVersion = 2;
// Upgrade treats lower versions as old. The fileVersion member starts at the same number in the
// class, so the two must be raised together; otherwise a newly made light would be saved as an old
// one and upgraded on its next load.
constexpr int32_t currentFileVersion = 4;
// A conversion whose new factor is this or less keeps the multiplier.
constexpr float minUnitScale = 1e-6f;

// The host makes lights through Create and passes ownership to the caller. ClassID has to agree
// with KeloLight::ClassID, because the host uses that id to match a saved object to its
// descriptor.
class KeloLightClassDesc : public ClassDesc2 {
public:
  int IsPublic() override { return 1; }
  void *Create(BOOL) override { return new KeloLight; }
  const char *ClassName() override { return "KeloLight"; }
  SClass_ID SuperClassID() override { return LIGHT_CLASS_ID; }
  Class_ID ClassID() override { return keloLightClassId; }
  const char *Category() override { return "Kelo"; }
  const char *InternalName() override { return "KeloLight"; }
  HINSTANCE HInstance() override { return moduleInstance(); }
};

// The block description below takes this object's address. Objects in one source file are built in
// order of definition, so this has to stay above paramsDesc.
KeloLightClassDesc classDesc;

const int onCheck[] = {501};
const int typeCombo[] = {20290};
const int size0Spinner[] = {887, 896};
const int size1Spinner[] = {889, 898};
const int size2Spinner[] = {890, 899};
const int subdivsSpinner[] = {891, 900};
const int colorSwatch[] = {523};
const int multiplierSpinner[] = {893, 902};
const int doubleSidedCheck[] = {514};
const int invisibleCheck[] = {516};
const int affectDiffuseCheck[] = {540};
const int affectSpecularCheck[] = {541};
const int affectReflectionsCheck[] = {542};
const int ignoreNormalsCheck[] = {528};
const int unitsCombo[] = {20308};
const int noDecayCheck[] = {534};
const int storeWithIrradMapCheck[] = {539};
const int skylightPortalCheck[] = {1006};
const int smoothSurfaceShadowsCheck[] = {1067};
const int texmapButton[] = {20303};
const int texmapOnCheck[] = {1128};
const int resolutionSpinner[] = {892, 901};
const int emitRadiusSpinner[] = {888, 897};
const int targetRadiusSpinner[] = {894, 903};
const int sphericalCheck[] = {20314};
const int shadowBiasSpinner[] = {895, 904};
const int cutoffSpinner[] = {905, 906};

// A definition with its local name.
ParamDef param(ParamID id, const char *name, ParamType2 type, const PB2Value &def = PB2Value()) {
  ParamDef d = paramDef(id, name, type, def);
  d.local_name = kelolightresources::localNameId(id);
  return d;
}

// The host's tag that the intensity and visibility parameters carry.
ParamDef tagged(ParamDef d) {
  d.host_tag = 1;
  return d;
}

// N is deduced from the array, so the item count can't drift from the list. Only a pointer is
// kept, so the array must live as long as the definition.
template <size_t N>
ParamDef listing(ParamDef d, const int (&items)[N]) {
  d.item_count = int(N);
  d.items = items;
  return d;
}

// A check box is one control, hence the one-element id array; the spinner helper below demands two
// ids, the number field and its arrows. The array sizes in the signatures let the compiler reject
// a mix-up.
ParamDef check(ParamID id, const char *name, int on, const int (&ids)[1]) {
  return control(param(id, name, TYPE_BOOL, intValue(on)), TYPE_SINGLECHEKBOX, ids);
}

// The value is a scene length, animatable and capped at 1e9. The lower bound is a parameter
// because shadowBias may go negative while sizes and radii stop at 0.
ParamDef world(ParamID id, const char *name, float def, float low, const int (&ids)[2]) {
  return control(animatable(ranged(param(id, name, TYPE_WORLD, floatValue(def)), floatValue(low), floatValue(1e9f))),
                 TYPE_SPINNER, ids, 0.0f, EDITTYPE_UNIVERSE);
}

// P_AUTO_CONSTRUCT lets MakeAutoParamBlocks create the block in the constructor, and the 0 after
// the flags is the reference slot it goes into, the one GetReference and SetReference serve.
// P_AUTO_UI builds the rollout from the control ids given with each parameter. Parameter ids are
// what saved files refer to, so existing ones must keep their numbers.
ParamBlockDesc2 paramsDesc(
    paramsBlockId, "params", 0, &classDesc, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, kelolightdialog::dialogId,
    parametersStringId,
    {
        check(light_on, "on", 1, onCheck),
        listing(control(param(light_type, "type", TYPE_INT, intValue(lightPlane)), TYPE_INT_COMBOBOX, typeCombo),
                kelolightresources::typeItems),
        world(light_size0, "size0", 10.0f, 0.0f, size0Spinner),
        world(light_size1, "size1", 10.0f, 0.0f, size1Spinner),
        world(light_size2, "size2", 10.0f, 0.0f, size2Spinner),
        control(animatable(ranged(param(light_subdivs, "subdivs", TYPE_INT, intValue(8)), intValue(1), intValue(1000))),
                TYPE_SPINNER, subdivsSpinner, 1.0f, EDITTYPE_INT),
        tagged(control(animatable(param(light_color, "color", TYPE_RGBA, pointValue(Point3(1.0f, 1.0f, 1.0f)))),
                       TYPE_COLORSWATCH, colorSwatch)),
        tagged(control(animatable(ranged(param(light_multiplier, "multiplier", TYPE_FLOAT, floatValue(30.0f)),
                                         floatValue(-1e9f), floatValue(1e9f))),
                       TYPE_SPINNER, multiplierSpinner, 1.0f)),
        param(light_systemLightingUnits, "", TYPE_BOOL, intValue(1)),
        check(light_doubleSided, "doubleSided", 0, doubleSidedCheck),
        tagged(check(light_invisible, "invisible", 0, invisibleCheck)),
        check(light_affect_diffuse, "affect_diffuse", 1, affectDiffuseCheck),
        check(light_affect_specualr, "affect_specualr", 1, affectSpecularCheck),
        check(light_affect_reflections, "affect_reflections", 1, affectReflectionsCheck),
        tagged(check(light_ignoreNormals, "ignoreNormals", 1, ignoreNormalsCheck)),
        tagged(listing(control(param(light_normalizeColor, "normalizeColor", TYPE_INT, intValue(unitsImage)),
                               TYPE_INT_COMBOBOX, unitsCombo),
                       kelolightresources::unitItems)),
        tagged(check(light_noDecay, "noDecay", 0, noDecayCheck)),
        check(light_storeWithIrradMap, "storeWithIrradMap", 0, storeWithIrradMapCheck),
        ranged(param(light_notUsed5, "notUsed", TYPE_INT, intValue(1)), intValue(1), intValue(1000)),
        ranged(param(light_notUsed15, "notUsed", TYPE_INT, intValue(10)), intValue(1), intValue(1000)),
        check(light_skylightPortal, "skylightPortal", 0, skylightPortalCheck),
        check(light_smoothSurfaceShadows, "smoothSurfaceShadows", 0, smoothSurfaceShadowsCheck),
        control(param(light_texmap, "texmap", TYPE_TEXMAP), TYPE_TEXMAPBUTTON, texmapButton),
        check(light_texmap_on, "texmap_on", 1, texmapOnCheck),
        control(ranged(param(light_texmap_resolution, "texmap_resolution", TYPE_INT, intValue(512)), intValue(1),
                       intValue(2048)),
                TYPE_SPINNER, resolutionSpinner, 0.0f, EDITTYPE_INT),
        world(light_dome_emitRadius, "dome_emitRadius", 150.0f, 0.0f, emitRadiusSpinner),
        world(light_dome_targetRadius, "dome_targetRadius", 100.0f, 0.0f, targetRadiusSpinner),
        check(light_dome_spherical, "dome_spherical", 0, sphericalCheck),
        world(light_shadowBias, "shadowBias", 0.02f, -1e9f, shadowBiasSpinner),
        param(light_dome_visibleOriginal, "dome_visibleOriginal", TYPE_BOOL, intValue(1)),
        control(animatable(param(light_cutoffThreshold, "cutoffThreshold", TYPE_FLOAT, floatValue(0.001f))),
                TYPE_SPINNER, cutoffSpinner, 0.01f),
    });

// The chunk is closed even when the write fails, so begin and end calls stay paired; the write's
// result is returned afterwards.
IOResult writeChunk(ISave *isave, USHORT chunk, int32_t value) {
  isave->BeginChunk(chunk);
  IOResult result = writeI32(isave, value);
  isave->EndChunk();
  return result;
}

TimeValue now() { return GetCOREInterface()->GetTime(); }

// The length of the plane's direction arrow.
float arrowLength(float size0, float size1) { return 0.5f * std::sqrt(size0 * size0 + size1 * size1); }

// How the size spinners and their labels read per type.
struct SizeLayout {
  BOOL sizeEnabled[3];
  const char *labels[3];
  BOOL labelEnabled[3];
};

// Indexed by the light type, so the rows must stay in the order plane, dome, sphere. The plane's
// labels speak of halves because its rectangle runs from -size to +size: a size0 of 10 gives a
// side of 20. No type enables the third size.
constexpr SizeLayout sizeLayouts[] = {
    {{TRUE, TRUE, FALSE}, {"Half-length:", "Half-width:", "W size"}, {TRUE, TRUE, FALSE}},
    {{FALSE, FALSE, FALSE}, {"U size:", "V size:", "W size:"}, {FALSE, FALSE, FALSE}},
    {{TRUE, FALSE, FALSE}, {"Radius:", "V size:", "W size:"}, {TRUE, FALSE, FALSE}},
};

// Colours of the dome's emit and target hemispheres on a selected node.
const Point3 emitRadiusColour(0.325f, 0.52f, 0.325f);
const Point3 targetRadiusColour(0.5f, 0.8f, 0.5f);

}  // namespace

// Frees itself once it has run; the loader frees it when it never runs.
class KeloLight::Upgrade : public PostLoadCallback {
public:
  // The light is only borrowed. The work is put off until loading is over because it reads and
  // writes the parameter block, which is an object of its own beside the light's chunks.
  explicit Upgrade(KeloLight *light) : light(light) {}
  void proc(ILoad *) override {
    if (light->fileVersion < currentFileVersion) {
      // The block's default for this switch is 1, so a light from an older file has to be given 0
      // explicitly.
      light->pblock->SetValue(light_systemLightingUnits, 0, 0);
      // Older lights let reflections follow the specular switch: one saved with specular off gets
      // reflections off too, instead of the default 1.
      light->pblock->SetValue(light_affect_reflections, 0, light->pblock->GetInt(light_affect_specualr));
    }
    // Marks the light as current, so the next save doesn't lead to a second upgrade. The
    // orientation version is left as loaded, which keeps the arrow of an old plane on the side it
    // had.
    light->fileVersion = currentFileVersion;
    // Has to be the last statement, since no member may be touched after it.
    delete this;
  }

private:
  KeloLight *light;
};

// Places a new light from the user's clicks; the type is read from the block when the callback is
// asked for.
class KeloLight::Creation : public CreateMouseCallBack {
public:
  KeloLight *light = nullptr;
  int type = lightPlane;

  // Each click or move stores the snapped position and reruns step, so the light takes shape live
  // under the mouse. The light pointer must be set beforehand, which GetCreateMouseCallBack does.
  int proc(ViewExp *vpt, int msg, int point, int, IPoint2 m, Matrix3 &mat) override {
    if (msg == MOUSE_ABORT) return CREATE_ABORT;
    if (msg != MOUSE_POINT && msg != MOUSE_MOVE) return CREATE_CONTINUE;
    IPoint2 snapped;
    // Point 0 is the first click; every later index goes into the second slot, so the array can't
    // be overrun.
    points[point > 0 ? 1 : 0] = vpt->SnapPoint(m, snapped, nullptr, 0);
    int result = step(point, mat);
    // A move only follows the mouse; clicks end the creation.
    return msg == MOUSE_MOVE ? CREATE_CONTINUE : result;
  }

private:
  // Sets the transform and the sizes from the two stored points. It may return CREATE_STOP during
  // a move as well, and proc then discards that result.
  int step(int point, Matrix3 &mat) {
    IParamBlock2 *pb = light->pblock;
    if (type == lightDome) {
      mat.SetTrans(points[0]);
      pb->SetValue(light_size0, now(), 150.0f);
      pb->SetValue(light_size1, now(), 100.0f);
      return CREATE_STOP;
    }
    // At the first click there is no second corner yet. Copying the first one makes the extent
    // zero instead of using a point left from an earlier creation.
    if (point == 0) points[1] = points[0];
    Point3 d = points[1] - points[0];
    if (type == lightPlane) {
      // The clicks are opposite corners, so the light sits midway and each size is half the extent
      // along its own axis. With unrotated axes, corners (0,0,0) and (40,20,0) give the centre
      // (20,10,0), size0 20 and size1 10.
      mat.SetTrans((points[0] + points[1]) * 0.5f);
      pb->SetValue(light_size0, 0, 0.5f * std::fabs(DotProd(d, mat.GetRow(0))));
      pb->SetValue(light_size1, 0, 0.5f * std::fabs(DotProd(d, mat.GetRow(1))));
    } else {
      // The first click is the centre and the distance to the second is the radius: an offset of
      // (30,40,0) gives 50.
      mat.SetTrans(points[0]);
      pb->SetValue(light_size0, 0, d.Length());
    }
    return point == 1 ? CREATE_STOP : CREATE_CONTINUE;
  }

  Point3 points[2];
};

// Shows the multiplier halved in the photometric units, where the stored value is twice what the
// user means; the image units show it as stored.
class KeloLight::MultiplierDim : public ParamDimension {
public:
  explicit MultiplierDim(KeloLight *light) : light(light) {}
  DimType DimensionType() override { return DIM_CUSTOM; }
  // A stored 30 is shown as 15 in units 1 to 4, and a typed 15 is stored as 30 by Unconvert. The
  // two must stay exact inverses, or a value would shift each time it passes through the spinner.
  float Convert(float value) override { return halved() ? value * 0.5f : value; }
  float Unconvert(float value) override { return halved() ? value * 2.0f : value; }

private:
  // The units are read on each call, so a change of units takes effect without installing a new
  // dimension. The null test covers the time before the light has its block.
  bool halved() { return light->pblock != nullptr && light->pblock->GetInt(light_normalizeColor, now()) != unitsImage; }
  KeloLight *light;
};

// The procedure beside the rollout of the light being edited: lays out the controls for its type
// and opens the include/exclude dialog on its list. The block's description keeps it.
class KeloLight::RolloutProc : public ParamMap2UserDlgProc {
public:
  KeloLight *light = nullptr;

  INT_PTR DlgProc(TimeValue t, IParamMap2 *, HWND, UINT message, WPARAM wParam, LPARAM) override {
    // The procedure outlives every edit session, and between sessions it has no light to act on.
    if (light == nullptr) return FALSE;
    if (message == WM_INITDIALOG) light->updateRollout(t);
    if (message == WM_COMMAND && LOWORD(wParam) == kelolightdialog::excludeButton && HIWORD(wParam) == BN_CLICKED) {
      // The dialog works directly on the light's own list, so there is no result to copy back.
      GetCOREInterface()->DoExclusionListDialog(&light->exclList, TRUE);
      return TRUE;
    }
    return FALSE;
  }
  // The one instance is a static object, so a request to free it must do nothing.
  void DeleteThis() override {}
};

namespace {

KeloLight::RolloutProc rolloutProc;

}  // namespace

ClassDesc2 *GetKeloLightDesc() { return &classDesc; }

ParamBlockDesc2 *keloLightParamBlockDesc() { return &paramsDesc; }

// Besides the area and the 683, each photometric factor carries 0.5, which cancels the doubling of
// the stored multiplier: a shown 15 is stored as 30, and 30 * 0.5 gives 15 again in luminance
// units.
double physicalUnitScale(int units, int type, BOOL doubleSided, float size0, float size1, const Color &colour,
                         double metersPerUnit) {
  constexpr double pi = std::numbers::pi;
  double k;
  switch (units) {
  case unitsImage:
    return 1.0;
  case unitsLuminousPower:
  case unitsRadiantPower: {
    double area = 0.0;
    if (type == lightPlane) {
      // Sizes are half extents, hence the factor 2 on each side. For sizes 10 and 10 at 0.01
      // metres per unit the sides are 0.2 m, the area term is pi * 0.04 = 0.1257 and k becomes 0.5
      // / 0.1257 = 3.98. A double-sided plane spreads the same power over twice the area, which
      // halves k.
      area = pi * (2.0 * metersPerUnit * size0) * (2.0 * metersPerUnit * size1);
      if (doubleSided) area *= 2.0;
    } else if (type == lightSphere) {
      double r = metersPerUnit * size0;
      // The sphere's surface 4 * pi * r * r times the same pi as for the plane. Doubled sides
      // don't matter here.
      area = pi * 4.0 * pi * r * r;
    }
    if (type == lightPlane || type == lightSphere)
      k = area > 0.0 ? 0.5 / area : 0.0;
    else
      k = 0.5;
    if (units == unitsRadiantPower) k *= 683.0;
    break;
  }
  case unitsLuminance:
    k = 0.5;
    break;
  case unitsRadiance:
    // This is 0.5 * 683, so radiance stands to luminance as radiant power stands to luminous
    // power.
    k = 341.5;
    break;
  default:
    return 1.0;
  }
  // Dividing by the mean stops a darker colour from dimming the light: for (1, 0.5, 0) the mean is
  // 0.5 and k doubles. Black leaves k undivided, which avoids a division by zero.
  double mean = (double(colour.r) + colour.g + colour.b) / 3.0;
  return mean > 0.0 ? k / mean : k;
}

bool useHostPhotometricScale() {
  Renderer *renderer = GetCOREInterface()->GetCurrentRenderer();
  if (renderer == nullptr || renderer->ClassID() != KRenderClassId) return true;
  BaseInterface *published = renderer->GetInterface(keloInterfaceId);
  if (published == nullptr) return true;
  // The cast rests on the class id test above: only that renderer is known to publish this type
  // under the id.
  return static_cast<KRenderScripting *>(published)->getUse3dsMaxPhotometricUnits() != 0;
}

float unitScale(int units, int type, BOOL doubleSided, float size0, float size1, const Color &colour, TimeValue t) {
  double k = physicalUnitScale(units, type, doubleSided, size0, size1, colour, GetMasterScale(UNITS_METERS));
  // Image units, and values outside the enum, pass through with the plain factor.
  if (units >= unitsLuminousPower && units <= unitsRadiance && useHostPhotometricScale()) {
    // The product is formed in double and narrowed once, before the division by the host's unit.
    float scaled = float(k * std::numbers::pi);
    return scaled / hostPhysicalUnit(t);
  }
  return float(k);
}

// The dimension is made in the initialiser list because creating the block leads to SetReference,
// which installs it on the shared definition.
KeloLight::KeloLight() : multiplierDim(std::make_unique<MultiplierDim>(this)) { classDesc.MakeAutoParamBlocks(this); }

KeloLight::~KeloLight() {
  // The shared definition must not keep the dimension of a light that is gone.
  ParamDef &multiplier = paramsDesc.paramDefAt(paramsDesc.IDtoIndex(light_multiplier));
  // Another light may have installed its own dimension since, and that one must stay. The
  // comparison is valid here because members are destroyed only after this body has run.
  if (multiplier.dim == multiplierDim.get()) multiplier.dim = nullptr;
  if (rolloutProc.light == this) rolloutProc.light = nullptr;
}

void KeloLight::installMultiplierDim() {
  paramsDesc.paramDefAt(paramsDesc.IDtoIndex(light_multiplier)).dim = multiplierDim.get();
}

void KeloLight::BeginEditParams(IObjParam *ip, ULONG flags, Animatable *prev) {
  // The rollout shows this light's multiplier in this light's units.
  installMultiplierDim();
  // The procedure needs its light before the descriptor opens the rollout, since WM_INITDIALOG
  // already lays out the controls for it.
  rolloutProc.light = this;
  paramsDesc.SetUserDlgProc(&rolloutProc);
  editing = 1;
  // Remembers what the current multiplier is expressed in; NotifyRefChanged converts from here
  // when the units change.
  unitsAtEditStart = pblock->GetInt(light_normalizeColor, now());
  classDesc.BeginEditParams(ip, this, flags, prev);
}

void KeloLight::EndEditParams(IObjParam *ip, ULONG flags, Animatable *next) {
  // The rollout is closed first, while the procedure still has its light.
  classDesc.EndEditParams(ip, this, flags, next);
  editing = 0;
  // Only this light's own entry is cleared, because another light may already have started
  // editing.
  if (rolloutProc.light == this) rolloutProc.light = nullptr;
}

void KeloLight::updateRollout(TimeValue t) {
  // There is no map unless a rollout is open, so calls caused by a change outside an edit session
  // end here.
  IParamMap2 *map = classDesc.GetParamMap(&paramsDesc);
  if (pblock == nullptr || map == nullptr) return;
  HWND page = map->GetHWnd();
  // A portal greys out colour, multiplier, units and the related switches; their stored values are
  // kept.
  BOOL portal = pblock->GetInt(light_skylightPortal, t);
  for (ParamID id : {light_color, light_multiplier, light_ignoreNormals, light_noDecay, light_normalizeColor,
                     light_invisible, light_cutoffThreshold})
    map->Enable(id, !portal);
  int type = pblock->GetInt(light_type, t);
  // An unknown type would index past the table, so the size controls are then left as they were.
  if (type >= 0 && type < int(std::size(sizeLayouts))) {
    const SizeLayout &layout = sizeLayouts[type];
    const ParamID sizes[] = {light_size0, light_size1, light_size2};
    const WORD labels[] = {kelolightdialog::uSizeLabel, kelolightdialog::vSizeLabel, kelolightdialog::wSizeLabel};
    for (int i = 0; i < 3; i++) {
      map->Enable(sizes[i], layout.sizeEnabled[i]);
      HWND label = GetDlgItem(page, labels[i]);
      SetWindowTextA(label, layout.labels[i]);
      EnableWindow(label, layout.labelEnabled[i]);
    }
  }
  BOOL dome = type == lightDome;
  for (ParamID id : {light_texmap_on, light_texmap, light_texmap_resolution, light_dome_emitRadius,
                     light_dome_targetRadius, light_dome_spherical})
    map->Enable(id, dome);
  for (WORD id : {kelolightdialog::resolutionLabel, kelolightdialog::photonGroup, kelolightdialog::textureGroup,
                  kelolightdialog::targetRadiusLabel, kelolightdialog::emitRadiusLabel, kelolightdialog::domeGroup})
    EnableWindow(GetDlgItem(page, id), dome);
}

Animatable *KeloLight::SubAnim(int i) {
  if (i == 0) return pblock;
  // The texture belongs to the block and not to the light, which is why there are two
  // sub-animatables but only one reference.
  if (i == 1) return pblock->GetReferenceTarget(light_texmap);
  return nullptr;
}

std::string KeloLight::SubAnimName(int i) {
  if (i == 0) return "KeloLight params";
  if (i == 1) return "Dome texmap";
  return "";
}

IParamBlock2 *KeloLight::GetParamBlock(int i) { return i == 0 ? pblock : nullptr; }

IParamBlock2 *KeloLight::GetParamBlockByID(short id) { return id == paramsBlockId ? pblock : nullptr; }

RefTargetHandle KeloLight::GetReference(int i) { return i == 0 ? pblock : nullptr; }

void KeloLight::SetReference(int i, RefTargetHandle target) {
  if (i != 0) return;
  pblock = static_cast<IParamBlock2 *>(target);
  // A newly attached block brings this light's dimension into the shared multiplier definition.
  installMultiplierDim();
}

void KeloLight::cacheShape(TimeValue t) {
  cachedOn = pblock->GetInt(light_on, t);
  cachedType = pblock->GetInt(light_type, t);
  cachedSizes[0] = pblock->GetFloat(light_size0, t);
  cachedSizes[1] = pblock->GetFloat(light_size1, t);
  cachedSizes[2] = pblock->GetFloat(light_size2, 0);
}

// White has a mean of 1, so the colour drops out and the ratio of two such factors depends only on
// units, shape and scale.
float KeloLight::whiteUnitScale(int units, TimeValue t) {
  return unitScale(units, pblock->GetInt(light_type, t), pblock->GetInt(light_doubleSided, t),
                   pblock->GetFloat(light_size0, t), pblock->GetFloat(light_size1, t), Color(1.0f, 1.0f, 1.0f), t);
}

RefResult KeloLight::NotifyRefChanged(const Interval &, RefTargetHandle target, PartID &, RefMessage message) {
  // Only changes of the light's own block matter here; other messages and targets are accepted
  // without action.
  if (message != REFMSG_CHANGE || target == nullptr || target != pblock) return REF_SUCCEED;
  TimeValue t = now();
  ParamID changed = pblock->LastNotifyParamID();
  switch (changed) {
  case light_on:
  case light_type:
  case light_size0:
  case light_size1:
  case light_size2:
    cacheShape(t);
    if (changed == light_type) updateRollout(t);
    break;
  case light_skylightPortal:
    updateRollout(t);
    break;
  case light_normalizeColor:
    // Outside an edit session a change of units, such as one made by a script, leaves the
    // multiplier alone.
    if (editing) {
      int units = pblock->GetInt(light_normalizeColor, t);
      // The new multiplier is old * kOld / kNew, so multiplier times factor, the internal
      // intensity, stays the same. Going from luminance (0.5) to radiance (341.5) divides by 683:
      // 683 becomes 1. A plane without area has a factor of 0 in power units, and the multiplier
      // is then kept.
      float kOld = whiteUnitScale(unitsAtEditStart, t);
      float kNew = whiteUnitScale(units, t);
      // Any two finite factors above 0 convert; the photometric scale makes valid factors far
      // smaller than the 1e-6 a plain threshold would need.
      if (std::isfinite(kOld) && std::isfinite(kNew) && kOld > 0.0f && kNew > 0.0f)
        pblock->SetValue(light_multiplier, t, pblock->GetFloat(light_multiplier, t) * kOld / kNew);
      // Updated even when nothing was converted, so the next change starts from the units now in
      // force.
      unitsAtEditStart = units;
    }
    // The multiplier shows in the new units' dimension.
    if (IParamMap2 *map = classDesc.GetParamMap(&paramsDesc)) map->Invalidate(light_multiplier);
    break;
  case light_dome_emitRadius: {
    float emit = pblock->GetFloat(light_dome_emitRadius, t);
    // The radius just edited wins and the other one gives way. An emit radius of 100 pulls a
    // target radius of 100 down to 90; since 1.1 * 90 = 99 is still below 100, the rule for the
    // target radius then finds nothing to correct.
    if (pblock->GetFloat(light_dome_targetRadius, t) > 0.9f * emit)
      pblock->SetValue(light_dome_targetRadius, t, 0.9f * emit);
    break;
  }
  case light_dome_targetRadius: {
    float targetRadius = pblock->GetFloat(light_dome_targetRadius, t);
    // Written as a negated comparison, so a value that compares as neither larger nor smaller also
    // takes the correction.
    if (!(pblock->GetFloat(light_dome_emitRadius, t) >= 1.1f * targetRadius))
      pblock->SetValue(light_dome_emitRadius, t, 1.1f * targetRadius);
    break;
  }
  default:
    break;
  }
  // The multiplier's spinner keeps what the user is typing.
  if (IParamMap2 *map = classDesc.GetParamMap(&paramsDesc))
    for (int i = 0; i < pblock->NumParams(); i++)
      if (pblock->IndextoID(i) != light_multiplier) map->Invalidate(pblock->IndextoID(i));
  return REF_SUCCEED;
}

RefResult KeloLight::EvalLightState(TimeValue t, Interval &, LightState *ls) {
  BOOL noDecay = pblock->GetInt(light_noDecay, t);
  float size0 = pblock->GetFloat(light_size0, t);
  float size1 = pblock->GetFloat(light_size1, t);
  int type = pblock->GetInt(light_type, t);
  Color colour = pblock->GetColor(light_color, t);
  // Unlike the conversion while editing, this uses the light's real colour, because the result is
  // multiplied with that colour by whoever reads the state.
  float k = unitScale(pblock->GetInt(light_normalizeColor, t), type, pblock->GetInt(light_doubleSided, t), size0,
                      size1, colour, t);
  // With decay on, an omni without size has to stand in for the whole emitting surface, so the
  // intensity grows with the area over pi. A plane with sizes 10 and 10 gets 20 * 20 / pi = 127.3,
  // and with multiplier 30 in image units an intensity of about 3820. A sphere's 4 * pi * r * r /
  // pi shortens to 4 * r * r. A dome keeps 1.
  float areaFactor = 1.0f;
  if (!noDecay) {
    if (type == lightPlane)
      areaFactor = (2.0f * size0) * (2.0f * size1) / float(std::numbers::pi);
    else if (type == lightSphere)
      areaFactor = 4.0f * size0 * size0;
  }
  BOOL on = pblock->GetInt(light_on, t);
  ls->type = OMNI_LGT;
  ls->on = on;
  ls->tm.IdentityMatrix();
  ls->color = on ? colour : Color(0.0f, 0.0f, 0.0f);
  ls->intens = on ? pblock->GetFloat(light_multiplier, t) * k * areaFactor : 0.0f;
  ls->hotsize = 0.0f;
  ls->fallsize = 0.0f;
  ls->useNearAtten = FALSE;
  ls->nearAttenStart = 0.0f;
  ls->nearAttenEnd = 0.0f;
  ls->useAtten = !noDecay;
  ls->attenStart = 1.0f;
  ls->attenEnd = 1e20f;
  ls->shape = 1;
  ls->overshoot = FALSE;
  ls->shadow = TRUE;
  ls->affectDiffuse = pblock->GetInt(light_affect_diffuse, t);
  ls->affectSpecular = pblock->GetInt(light_affect_specualr, t);
  ls->ambientOnly = FALSE;
  // This field is read as the caller left it, so it must be set before the call. A value of 0x100
  // becomes 0x122 when decay is on.
  if (ls->extra == 0x100 && ls->useAtten) ls->extra |= 0x22;
  return REF_SUCCEED;
}

CreateMouseCallBack *KeloLight::GetCreateMouseCallBack() {
  // One shared object serves every light and is re-aimed on each call, so the caller must not free
  // it and it follows only the light that asked last.
  static Creation creation;
  creation.light = this;
  creation.type = pblock->GetInt(light_type, now());
  return &creation;
}

float KeloLight::domeRadius(INode *inode, TimeValue t, ViewExp *vpt) {
  // Scales with the view's world width at the light, which keeps the drawn size steady while
  // zooming. A width of 720 with an object size of 1 gives s = 2 and a radius of 40.
  float s = vpt->GetVPWorldWidth(inode->GetObjectTM(t).GetTrans()) / 360.0f * vpt->NonScalingObjectSize();
  return 20.0f * s;
}

void KeloLight::GetLocalBoundBox(TimeValue t, INode *inode, ViewExp *vpt, Box3 &box) {
  if (inode == nullptr) return;
  int type = pblock->GetInt(light_type, t);
  float size0 = pblock->GetFloat(light_size0, t);
  float size1 = pblock->GetFloat(light_size1, t);
  // Starts from an empty box, so whatever the caller passed in is dropped.
  box.Init();
  if (type == lightPlane) {
    box += Point3(-size0, -size1, 0.0f);
    box += Point3(size0, size1, 0.0f);
    // The length carries a sign. For sizes 10 and 10 it is 7.07, or -7.07 when the arrow points
    // along -z, and the box grows correctly either way. The points below cover the arrow head as
    // drawShape draws it.
    float l = planeArrow(size0, size1);
    box += Point3(0.0f, 0.0f, l);
    for (float side : {-0.2f, 0.2f}) {
      box += Point3(side * l, 0.0f, 0.8f * l);
      box += Point3(0.0f, side * l, 0.8f * l);
    }
  } else if (type == lightSphere) {
    box += Point3(-size0, -size0, -size0);
    box += Point3(size0, size0, size0);
  } else {
    float r = domeRadius(inode, t, vpt);
    box += Point3(-r, -r, 0.0f);
    box += Point3(r, r, r);
    // The emit radius is drawn only on a selected node and so counts only then. The target
    // hemisphere adds nothing of its own, as edits keep it within the emit radius.
    if (inode->Selected()) {
      float e = pblock->GetFloat(light_dome_emitRadius, t);
      box += Point3(-e, -e, 0.0f);
      box += Point3(e, e, e);
    }
  }
}

void KeloLight::GetWorldBoundBox(TimeValue t, INode *inode, ViewExp *vpt, Box3 &box) {
  if (inode == nullptr) return;
  Box3 local;
  GetLocalBoundBox(t, inode, vpt, local);
  // Transforms the local box, so for a rotated node the result can be larger than the shape
  // itself.
  box = local * inode->GetObjectTM(t);
}

float KeloLight::planeArrow(float size0, float size1) const {
  // The arrow shows the emission side: -z since orientation version 1.
  float l = arrowLength(size0, size1);
  return orientationVersion > 0 ? -l : l;
}

// Shared by Display and HitTest, so what can be picked is what is drawn. The lines are chained
// with &&, which ends the drawing at the first one that answers false.
bool KeloLight::drawShape(TimeValue t, INode *inode, ViewExp *vpt, GraphicsWindow *gw, bool stopAtHit) {
  // Each polyline answers whether drawing goes on.
  auto line = [&](std::vector<Point3> points, bool closed = false) {
    gw->polyline(int(points.size()), points.data(), nullptr, closed, nullptr);
    return !(stopAtHit && gw->checkHitCode());
  };
  // An arc of radius r from axis a towards axis b over the angle span, in segments; a full turn
  // is closed.
  auto arc = [&](float r, Point3 a, Point3 b, int segments, double span) {
    bool full = span >= 2.0 * std::numbers::pi;
    std::vector<Point3> points;
    // A full turn leaves out the end point, since the closed polyline joins back to the start; an
    // open arc needs it. With 20 segments that makes 20 points for a circle and 21 for a half
    // circle.
    for (int i = 0; i < segments + (full ? 0 : 1); i++) {
      double angle = span * i / segments;
      points.push_back(r * (float(std::cos(angle)) * a + float(std::sin(angle)) * b));
    }
    return line(points, full);
  };
  const Point3 x(1.0f, 0.0f, 0.0f), y(0.0f, 1.0f, 0.0f), z(0.0f, 0.0f, 1.0f);
  auto hemisphere = [&](float r) {
    // The rim is a full circle, and two half circles over the top cross at the pole on +z.
    return arc(r, x, y, 40, 2.0 * std::numbers::pi) && arc(r, x, z, 20, std::numbers::pi) &&
           arc(r, y, z, 20, std::numbers::pi);
  };

  // Frozen takes precedence over selected, and only the plain colour shows whether the light is
  // on.
  Point3 colour;
  if (inode->IsFrozen())
    colour = GetUIColor(COLOR_FREEZE);
  else if (inode->Selected())
    colour = GetUIColor(COLOR_SELECTION);
  else
    colour = GetUIColor(COLOR_LIGHT_OBJ) * (pblock->GetInt(light_on, t) ? 1.0f : 0.25f);
  gw->setColor(LINE_COLOR, colour);

  int type = pblock->GetInt(light_type, t);
  float size0 = pblock->GetFloat(light_size0, t);
  if (type == lightPlane) {
    float size1 = pblock->GetFloat(light_size1, t);
    float l = planeArrow(size0, size1);
    // One stroke draws the rectangle and the first diagonal; the second diagonal and the arrow
    // follow as separate lines.
    return line({Point3(-size0, -size1, 0.0f), Point3(-size0, size1, 0.0f), Point3(size0, size1, 0.0f),
                 Point3(size0, -size1, 0.0f), Point3(-size0, -size1, 0.0f), Point3(size0, size1, 0.0f)}) &&
           line({Point3(-size0, size1, 0.0f), Point3(size0, -size1, 0.0f)}) &&
           line({Point3(0.0f, 0.0f, 0.0f), Point3(0.0f, 0.0f, l)}) &&
           line({Point3(-0.2f * l, 0.0f, 0.8f * l), Point3(0.0f, 0.0f, l), Point3(0.2f * l, 0.0f, 0.8f * l)}) &&
           line({Point3(0.0f, -0.2f * l, 0.8f * l), Point3(0.0f, 0.0f, l), Point3(0.0f, 0.2f * l, 0.8f * l)});
  }
  if (type == lightSphere) {
    const double turn = 2.0 * std::numbers::pi;
    return arc(size0, x, y, 20, turn) && arc(size0, x, z, 20, turn) && arc(size0, y, z, 20, turn);
  }
  // From here on false means a hit under stopAtHit, so the larger hemispheres are skipped.
  if (!hemisphere(domeRadius(inode, t, vpt))) return false;
  if (!inode->Selected()) return true;
  gw->setColor(LINE_COLOR, emitRadiusColour);
  if (!hemisphere(pblock->GetFloat(light_dome_emitRadius, t))) return false;
  gw->setColor(LINE_COLOR, targetRadiusColour);
  return hemisphere(pblock->GetFloat(light_dome_targetRadius, t));
}

int KeloLight::Display(TimeValue t, INode *inode, ViewExp *vpt, int) {
  if (pblock == nullptr || inode == nullptr || vpt == nullptr) return 0;
  GraphicsWindow *gw = vpt->getGW();
  // The shape is built in local coordinates, so the node's transform has to be set before any line
  // is drawn.
  gw->setTransform(inode->GetObjectTM(t));
  drawShape(t, inode, vpt, gw, false);
  return 0;
}

int KeloLight::HitTest(TimeValue t, INode *inode, int type, int crossing, int flags, IPoint2 *p, ViewExp *vpt) {
  if (pblock == nullptr || inode == nullptr || vpt == nullptr || p == nullptr) return 0;
  HitRegion region;
  MakeHitRegion(region, type, crossing, 4, p);
  GraphicsWindow *gw = vpt->getGW();
  DWORD limits = gw->getRndLimits();
  // With GW_PICK set, the lines are tested against the hit region instead of being drawn.
  gw->setRndLimits(limits | GW_PICK);
  gw->setHitRegion(&region);
  // A hit left from an earlier test would otherwise count for this light.
  gw->clearHitCode();
  gw->setTransform(inode->GetObjectTM(t));
  drawShape(t, inode, vpt, gw, (flags & HIT_ABORTONHIT) != 0);
  int hit = gw->checkHitCode() ? 1 : 0;
  // The region is a local variable, so the window must let go of it before this returns. The saved
  // limits are put back for the same window's next drawing.
  gw->setHitRegion(nullptr);
  gw->setRndLimits(limits);
  return hit;
}

ObjLightDesc *KeloLight::CreateLightDesc(INode *node, BOOL) { return new AreaLightDesc(node, this); }

ObjLightDesc *KeloLight::CreateLightDesc(RenderGlobalContext *, INode *, BOOL) { return nullptr; }

void KeloLight::SetUseLight(int onOff) { pblock->SetValue(light_on, now(), onOff); }

BOOL KeloLight::GetUseLight() { return pblock->GetInt(light_on, now()); }

IOResult KeloLight::Save(ISave *isave) {
  isave->BeginChunk(exclListChunk);
  IOResult result = exclList.Save(isave);
  isave->EndChunk();
  // The chunk is already closed at this point, so an early return leaves no open chunk behind.
  if (result != IO_OK) return result;
  result = writeChunk(isave, orientationVersionChunk, orientationVersion);
  if (result != IO_OK) return result;
  return writeChunk(isave, fileVersionChunk, fileVersion);
}

IOResult KeloLight::Load(ILoad *iload) {
  cacheShape(0);
  // Lights from files without version chunks must count as old, so the constructor's current
  // values are cleared before reading.
  orientationVersion = 0;
  fileVersion = 0;
  // Registered before the first chunk is read; it looks at fileVersion only when it runs, after
  // the loop has filled it in.
  iload->RegisterPostLoadCallback(new Upgrade(this));
  IOResult result;
  while ((result = iload->OpenChunk()) == IO_OK) {
    IOResult read = IO_OK;
    switch (iload->CurChunkID()) {
    case nameTableChunk:
      read = exclList.loadNameTable(iload);
      break;
    case exclListChunk:
      read = exclList.Load(iload);
      break;
    case orientationVersionChunk:
      read = readI32(iload, orientationVersion);
      break;
    case fileVersionChunk:
      read = readI32(iload, fileVersion);
      break;
    default:
      // Unknown chunks are passed over: closing the chunk moves on to the next one.
      break;
    }
    // Closed before the read result is checked, so a failed read doesn't leave the chunk open.
    iload->CloseChunk();
    if (read != IO_OK) return read;
  }
  // IO_END is the normal way out of the loop and counts as success; other codes are passed on.
  return result == IO_END ? IO_OK : result;
}

ReferenceTarget *KeloLight::Clone(RemapDir &remap) {
  auto *light = new KeloLight;
  BaseClone(this, light, remap);
  // The constructor has already given the new light a default block, which the copy of this
  // light's block replaces here.
  light->ReplaceReference(0, remap.CloneRef(pblock));
  light->exclList = exclList;
  // A new light starts with the current versions, so an old plane's copy would show its arrow on
  // the other side without this.
  light->orientationVersion = orientationVersion;
  light->fileVersion = fileVersion;
  light->cacheShape(0);
  return light;
}
