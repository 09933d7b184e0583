/*
 * Implements a sky environment map whose colour depends on the view direction and on a sun. Update
 * gathers the parameters, either from the map's own block in manual mode or from a sun found in
 * the scene, and brings the sky model up to date; EvalColor then only reads that model, so Update
 * has to run before shading. A change in the parameter block empties the validity interval. The
 * class descriptor creates the block and describes its controls, while saving, loading and cloning
 * carry a version number that decides which conversions an old map needs.
 */
#include "azurel/kelosky.h"

#include "azurel/azurelmodule.h"
#include "azurel/azurelresources.h"
#include "azurel/kelosun.h"
#include "azurel/rendereroptions.h"
#include "azurel/skymodel.h"
#include "driver/raycontext.h"
#include "foundation/initpblockdesc.h"
#include "foundation/pb2templategenerator.h"
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/iload.h"
#include "host/inode.h"
#include "host/isave.h"
#include "host/paramblock.h"
#include "host/paramblockdesc.h"
#include "host/paramdlg.h"
#include "host/parammap2.h"
#include "host/remapdir.h"
#include "host/scene.h"
#include "host/shadecontext.h"

#include <cmath>

namespace {

constexpr BlockID paramsBlockId = 0;
constexpr USHORT baseChunk = 0x4000;
// Load takes a map without this chunk for version 0, so the id must not be reused for other data.
constexpr USHORT versionChunk = 0x4001;
constexpr int hiddenFlag = 0x20;

// Control ids, handed out in the block's order from 100 on.
const int manualCheck[] = {100};
const int nodeButton[] = {101};
const int turbiditySpinner[] = {102, 103};
const int ozoneSpinner[] = {104, 105};
const int intensitySpinner[] = {106, 107};
const int sizeSpinner[] = {108, 109};
const int invisibleCheck[] = {110};
// What the manual switch enables.
const ParamID manualControls[] = {sky_sun_node,           sky_sun_turbidity,        sky_sun_ozone,
                                  sky_sun_intensity_multiplier, sky_sun_size_multiplier, sky_sun_water,
                                  sky_sun_invisible,      sky_legacy_flag,          sky_unused_flag};

// A spinner takes two control ids; passing null for controls gives a parameter that has a range
// but no control on the page. The controls start disabled because the manual switch, which enables
// them, is off by default.
ParamDef spinner(ParamID id, const char* name, int localName, float def, float low, float high, const int* controls) {
  return {.ID = id, .int_name = name, .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .local_name = localName,
          .def = {.f = def}, .has_range = true, .range_low = {.f = low}, .range_high = {.f = high},
          .ctrl_type = TYPE_SPINNER, .ctrl_count = controls ? 2 : 0, .ctrl_IDs = controls, .ctrl_enabled = false};
}

class KeloSkyClassDesc final : public ClassDesc2 {
public:
  KeloSkyClassDesc()
      : block(paramsBlockId, "KeloSky parameters", 0, this, P_AUTO_CONSTRUCT, 0, 0, skyParametersText,
              {
                  {.ID = sky_manual_sun_node, .int_name = "manual_sun_node", .type = TYPE_BOOL,
                   .local_name = manualSunNodeText, .def = {.i = 0}, .ctrl_type = TYPE_SINGLECHEKBOX,
                   .ctrl_count = 1, .ctrl_IDs = manualCheck, .enable_ctrl_count = int(std::size(manualControls)),
                   .enable_ctrls = manualControls},
                  {.ID = sky_sun_node, .int_name = "sun_node", .type = TYPE_INODE, .local_name = sunLightText,
                   .ctrl_type = TYPE_PICKNODEBUTTON, .ctrl_count = 1, .ctrl_IDs = nodeButton, .ctrl_enabled = false},
                  {.ID = sky_legacy_flag, .int_name = "", .type = TYPE_BOOL, .flags = hiddenFlag,
                   .local_name = legacyModelText, .def = {.i = 0}},
                  spinner(sky_sun_turbidity, "sun_turbidity", sunTurbidityText, 3.0f, 2.0f, 20.0f, turbiditySpinner),
                  spinner(sky_sun_ozone, "sun_ozone", sunOzoneText, 0.35f, 0.0f, 1.0f, ozoneSpinner),
                  spinner(sky_sun_water, "sun_water", sunWaterText, 2.0f, 0.0f, 100.0f, nullptr),
                  spinner(sky_sun_intensity_multiplier, "sun_intensity_multiplier", 0, 1.0f, 0.0f, 1e9f,
                          intensitySpinner),
                  {.ID = sky_unused_flag, .int_name = "", .type = TYPE_BOOL, .def = {.i = 1}},
                  spinner(sky_sun_size_multiplier, "sun_size_multiplier", 0, 1.0f, 0.0f, 1e9f, sizeSpinner),
                  {.ID = sky_sun_invisible, .int_name = "sun_invisible", .type = TYPE_BOOL, .flags = P_ANIMATABLE,
                   .def = {.i = 0}, .ctrl_type = TYPE_SINGLECHEKBOX, .ctrl_count = 1, .ctrl_IDs = invisibleCheck,
                   .ctrl_enabled = false},
              }) {
    initPBlockDesc(&block);
  }

  int IsPublic() override { return 1; }
  void* Create(BOOL) override { return new KeloSky; }
  const char* ClassName() override { return "KeloSky"; }
  SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
  Class_ID ClassID() override { return keloSkyClassId; }
  const char* Category() override { return ""; }
  const char* InternalName() override { return "KeloSky"; }
  HINSTANCE HInstance() override { return azurelInstance(); }

  ParamBlockDesc2 block;
};

// The KeloSky constructor uses this object to make its parameter block, so no map may be created
// before it is constructed.
KeloSkyClassDesc classDesc;

// Depth first, a node before its children and the children from last to first. Returns the first
// enabled sun and stops there; fallback keeps the first sun met, enabled or not. If the root's
// children are an enabled sun A and then a disabled sun B, B is met first and becomes the
// fallback, but A is returned. The node must not be null.
INode* findSun(INode* node, INode*& fallback) {
  if (KeloSun* sun = sunOfNode(node)) {
    if (!fallback) fallback = node;
    if (sun->pblock->GetInt(sun_enabled, 0)) return node;
  }
  for (int i = node->NumberOfChildren() - 1; i >= 0; i--)
    if (INode* found = findSun(node->GetChildNode(i), fallback)) return found;
  return nullptr;
}

} // namespace

// Converts a map of a scene saved before the version chunk; frees itself once it has run.
class KeloSky::Conversion final : public PostLoadCallback {
public:
  explicit Conversion(KeloSky* sky) : sky(sky) {}
  void proc(ILoad*) override {
    // The steps run in sequence, so a version 0 map goes through both: its manual switch is
    // inverted, then the legacy flag is set. A version 1 map gets only the second step, and a
    // later one is left alone.
    if (sky->version == 0) {
      sky->version = 1;
      sky->pblock->SetValue(sky_manual_sun_node, 0, sky->pblock->GetInt(sky_manual_sun_node, 0) ? 0 : 1);
    }
    if (sky->version == 1) {
      sky->version = 2;
      sky->pblock->SetValue(sky_legacy_flag, 0, 1);
    }
    // Must stay the last statement, as no member may be touched afterwards.
    delete this;
  }

private:
  KeloSky* sky;
};

// The material editor's page of one map; set-thing moves it to another map of the class.
class KeloSky::Dialog final : public ParamDlg {
public:
  Dialog(KeloSky* sky, IParamMap2* map) : sky(sky), map(map) {}
  Class_ID ClassID() override { return keloSkyClassId; }
  // The cast is unchecked: thing must be a KeloSky, and not null while there is a parameter map.
  void SetThing(ReferenceTarget* thing) override {
    sky = static_cast<KeloSky*>(thing);
    if (map) map->SetParamBlock(sky->pblock);
  }
  ReferenceTarget* GetThing() override { return sky; }
  void SetTime(TimeValue) override {}
  void ReloadDialog() override {
    if (map) map->Invalidate();
  }
  // Destroys the parameter map together with the dialog, so neither may be used after this call.
  void DeleteThis() override {
    if (map) DestroyMParamMap2(map);
    delete this;
  }

private:
  KeloSky* sky;
  IParamMap2* map;
};

namespace {

// The page's procedure: the map handles every control.
class PassiveProc final : public ParamMap2UserDlgProc {
public:
  INT_PTR DlgProc(TimeValue, IParamMap2*, HWND, UINT, WPARAM, LPARAM) override { return FALSE; }
  void DeleteThis() override { delete this; }
};

} // namespace

ClassDesc2* GetKeloSkyDesc() { return &classDesc; }

// An enabled sun wins wherever it stands in the tree; a disabled one is returned only when there
// is no enabled one. Null means a scene without suns or a null root.
INode* findSceneSun(INode* root) {
  if (!root) return nullptr;
  INode* fallback = nullptr;
  INode* enabled = findSun(root, fallback);
  return enabled ? enabled : fallback;
}

void addSkyToEnvironment() {
  Interface* ip = GetCOREInterface();
  // The question is asked only when the slot is occupied, and any answer but Yes leaves the scene
  // untouched, since nothing has been created yet.
  if (ip->GetEnvironmentMap() &&
      MessageBoxA(ip->GetMainHWnd(), "There already is a map in the Environment slot. Would you like to replace it?",
                  "Kelo Sky", MB_YESNO) != IDYES)
    return;
  // Create returns void*, so this cast is valid only as long as it hands out a pointer of exactly
  // this type.
  auto* sky = static_cast<KeloSky*>(classDesc.Create(FALSE));
  sky->SetName("DefaultKeloSky");
  // The scene holds the environment map.
  if (HostScene* scene = ip->currentScene()) scene->keep(sky);
  ip->SetEnvironmentMap(sky);
  ip->SetUseEnvironmentMap(TRUE);
}

KeloSky::KeloSky() { classDesc.MakeAutoParamBlocks(this); }

// The map owns its model, which updateSkyModel receives by address.
KeloSky::~KeloSky() { delete model; }

Animatable* KeloSky::SubAnim(int i) { return i == 0 ? pblock : nullptr; }

RefTargetHandle KeloSky::GetReference(int i) { return i == 0 ? pblock : nullptr; }

void KeloSky::SetReference(int i, RefTargetHandle target) {
  if (i == 0) pblock = static_cast<IParamBlock2*>(target);
}

// Messages other than a change are ignored. For a change in the block, only the parameter that was
// notified last is redrawn on an open page.
RefResult KeloSky::NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&, RefMessage message) {
  if (message != REFMSG_CHANGE) return REF_SUCCEED;
  validity.SetEmpty();
  if (target == pblock && pblock)
    if (IParamMap2* map = pblock->GetMap()) map->Invalidate(pblock->LastNotifyParamID());
  return REF_SUCCEED;
}

ParamDlg* KeloSky::CreateParamDlg(HWND, IMtlParams* params) {
  DLGTEMPLATE* dialog = Pb2TemplateGenerator::GenerateTemplate(pblock, "KeloSky Parameters", 217);
  IParamMap2* map = CreateMParamMap2(pblock, params, azurelInstance(), dialog, "KeloSky Parameters", 0,
                                     new PassiveProc, ROLLUP_CAT_STANDARD);
  // The template is released as soon as the parameter map exists, so the dialog must not refer to
  // it later.
  Pb2TemplateGenerator::ReleaseDlgTemplate(dialog);
  return new Dialog(this, map);
}

void KeloSky::Update(TimeValue t, Interval& valid) {
  // Starts from the single instant t; the calls below that take validity can report a sun's own
  // interval through it. Resetting params as well keeps values from the other mode or an earlier
  // sun from lingering.
  validity.Set(t, t);
  params = SunSkyParams();
  if (pblock->GetInt(sky_manual_sun_node, 0)) {
    sunNode = static_cast<INode*>(pblock->GetReferenceTarget(sky_sun_node, 0));
    params.turbidity = pblock->GetFloat(sky_sun_turbidity, 0);
    params.ozone = pblock->GetFloat(sky_sun_ozone, 0);
    params.waterVapour = pblock->GetFloat(sky_sun_water, 0);
    params.intensityMultiplier = pblock->GetFloat(sky_sun_intensity_multiplier, t);
    params.sizeMultiplier = pblock->GetFloat(sky_sun_size_multiplier, t);
    params.invisible = pblock->GetInt(sky_sun_invisible, t);
    const RendererOptions options = currentRendererOptions();
    params.legacyModel = options.legacyModels;
    params.photometricUnits = options.photometricUnits;
    // Straight up is the direction when no node is picked or when its transform collapses the z
    // axis to zero length.
    params.sunDirection = KUtils::Vector(0.0f, 0.0f, 1.0f);
    if (sunNode) {
      // The sun lies along the node's z axis. VectorTransform leaves out the translation, and the
      // division below removes scaling: an axis of (0, 0, 2) becomes (0, 0, 1).
      const Point3 z = sunNode->GetNodeTM(t, &validity).VectorTransform(Point3(0.0f, 0.0f, 1.0f));
      const float length = std::sqrt(z.x * z.x + z.y * z.y + z.z * z.z);
      if (length > 0.0f) params.sunDirection = KUtils::Vector(z.x, z.y, z.z) / length;
    }
  } else {
    // The scene is searched again on every update, so a sun that was added, removed or switched on
    // is noticed. Without one, params keeps its defaults.
    sunNode = findSceneSun(GetCOREInterface()->GetRootNode());
    if (sunNode) readSunSkyParams(sunNode, t, params, validity);
  }
  valid &= validity;
  if (params.photometricUnits) params.intensityMultiplier = skyPhotometricMultiplier(params.intensityMultiplier, t);
  // Comes last because the model has to see the final parameters, including the photometric
  // multiplier.
  updateSkyModel(&model, params);
}

// Runs a complete Update, so asking for the validity also refreshes params, sunNode and the model.
// The local interval is only there to satisfy the call; the answer is the member.
Interval KeloSky::Validity(TimeValue t) {
  Interval valid;
  valid.SetEmpty();
  Update(t, valid);
  return validity;
}

void KeloSky::Reset() {
  validity.SetEmpty();
  classDesc.Reset(this);
}

AColor KeloSky::EvalColor(ShadeContext& sc) {
  // Opaque black until the first Update has made a model.
  if (!model) return AColor(0.0f, 0.0f, 0.0f, 1.0f);
  const Point3 v = sc.VectorTo(sc.V(), REF_WORLD);
  KUtils::Vector d(v.x, v.y, v.z);
  d = KUtils::normalize(d);
  // Directions below the horizon are lifted to just above it, keeping their heading: (0.6, 0,
  // -0.8) becomes (0.6, 0, 0.001) and, normalised again, about (1, 0, 0.0017). Straight down has
  // no heading, so it ends up as straight up.
  if (d.z < 0.001f) {
    d.z = 0.001f;
    d = KUtils::normalize(d);
  }
  // The cast is valid only after isRayContext has confirmed the type; other contexts get a density
  // of 0.
  const float density = isRayContext(sc) ? static_cast<RayContext&>(sc).sampleDensity : 0.0f;
  const KUtils::Color c = skyColor(*model, d, density);
  return AColor(c.r, c.g, c.b, 1.0f);
}

float KeloSky::EvalMono(ShadeContext& sc) {
  if (GetGBufID()) sc.out.gbufId = GetGBufID();
  const AColor c = EvalColor(sc);
  // A plain average, not a luminance: (0.2, 0.4, 0.9) gives 0.5.
  return (c.r + c.g + c.b) / 3.0f;
}

Point3 KeloSky::EvalNormalPerturb(ShadeContext& sc) {
  if (GetGBufID()) sc.out.gbufId = GetGBufID();
  return Point3(0.0f, 0.0f, 0.0f);
}

IOResult KeloSky::Save(ISave* isave) {
  isave->BeginChunk(baseChunk);
  IOResult result = MtlBase::Save(isave);
  isave->EndChunk();
  // Checked only after EndChunk, so that the chunk is closed even when the base class fails to
  // write.
  if (result != IO_OK) return result;
  isave->BeginChunk(versionChunk);
  result = writeI32(isave, version);
  isave->EndChunk();
  return result;
}

IOResult KeloSky::Load(ILoad* iload) {
  // Assume the oldest format until a version chunk says otherwise. The conversion is registered
  // before anything is read, but it looks at version only when it runs after loading.
  version = 0;
  iload->RegisterPostLoadCallback(new Conversion(this));
  IOResult result;
  while ((result = iload->OpenChunk()) == IO_OK) {
    IOResult read = IO_OK;
    switch (iload->CurChunkID()) {
      case baseChunk:
        read = MtlBase::Load(iload);
        break;
      case versionChunk: {
        int32_t value = 0;
        read = readI32(iload, value);
        if (read == IO_OK) version = value;
        break;
      }
      default:
        break;
    }
    // The chunk is closed before a read error is returned. Unknown chunks pass through here
    // unread, so they don't stop the load.
    iload->CloseChunk();
    if (read != IO_OK) return read;
  }
  // IO_END is the normal way out of the loop; any other status is a real error and is passed on.
  return result == IO_END ? IO_OK : result;
}

ReferenceTarget* KeloSky::Clone(RemapDir& remap) {
  auto* sky = new KeloSky;
  sky->SetName(GetName());
  sky->SetGBufID(GetGBufID());
  BaseClone(this, sky, remap);
  // The new map already has a block from its constructor; this puts the remapped copy in its
  // place. The model is not copied, so the two maps never delete the same one, and the clone needs
  // its own Update before it shows a sky.
  sky->ReplaceReference(0, remap.CloneRef(pblock));
  sky->version = version;
  return sky;
}
