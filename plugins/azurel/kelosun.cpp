/*
 * Registers the azurel sun light with the host and implements it: creation, rollout, viewport
 * icon, light state, saving and loading. The static class descriptor owns the parameter block's
 * layout; its constructor must run before a KeloSun is made, because each sun gets its block from
 * it. The settings live in that block, and the light state, the icon and readSunSkyParams read
 * them from there at the time asked for. The bounding boxes, the display and the hit test share
 * one icon routine and differ in the function they hand it. Loading marks the sun as unconverted,
 * and a callback that runs afterwards settles older scenes.
 */
#include "azurel/kelosun.h"

#include "azurel/azurelmodule.h"
#include "azurel/rendereroptions.h"
#include "azurel/suncreatemode.h"
#include "azurel/sunlightdesc.h"
#include "foundation/initpblockdesc.h"
#include "foundation/pb2extracontrol.h"
#include "foundation/pb2templategenerator.h"
#include "host/box3.h"
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/functionpublishing.h"
#include "host/graphicswindow.h"
#include "host/iload.h"
#include "host/inode.h"
#include "host/irendparams.h"
#include "host/isave.h"
#include "host/paramblock.h"
#include "host/paramblockdesc.h"
#include "host/parammap2.h"
#include "host/remapdir.h"
#include "host/viewexp.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr BlockID paramsBlockId = 0;
// These three ids are stored in scenes, so their numbers must stay. Save writes the other two; the
// name table is still read but not written.
constexpr USHORT nameTableChunk = 0x100;
constexpr USHORT exclusionListChunk = 0x200;
constexpr USHORT convertedChunk = 0x300;
// One past the last spinner id, 115. RolloutProc recognises the button by this number alone, so a
// new control must not take it.
constexpr int excludeButtonId = 116;
// The host's parameter flag that parameter 10 carries.
constexpr int hiddenFlag = 0x20;

const Interface_ID naturalLightClassId(0x75985ea5, 0x115c2791);

// Control ids, handed out in the block's order from 100 on; the "Exclude..." button takes 116.
const int enabledCheck[] = {100};
const int invisibleCheck[] = {101};
const int turbiditySpinner[] = {102, 103};
const int ozoneSpinner[] = {104, 105};
const int intensitySpinner[] = {106, 107};
const int sizeSpinner[] = {108, 109};
const int subdivsSpinner[] = {110, 111};
const int biasSpinner[] = {112, 113};
const int photonRadiusSpinner[] = {114, 115};

// The definition keeps the pointer to the control ids, so the array has to live as long as the
// descriptor; the constants above do.
ParamDef check(ParamID id, const char* name, int def, const int* control) {
  return {.ID = id, .int_name = name, .type = TYPE_BOOL, .flags = P_ANIMATABLE, .def = {.i = def},
          .ctrl_type = TYPE_SINGLECHEKBOX, .ctrl_count = 1, .ctrl_IDs = control};
}

// Without controls the parameter gets a control count of 0 and so no rollout entry, as
// water_vapour does. Default and range go into the float members, which is why the integer
// shadow_subdivs is written out by hand in the block instead of using this helper.
ParamDef spinner(ParamID id, const char* name, ParamType2 type, float def, float low, float high, const int* controls,
                 float step, EditSpinnerType edit = EDITTYPE_FLOAT) {
  return {.ID = id, .int_name = name, .type = type, .flags = P_ANIMATABLE, .def = {.f = def}, .has_range = true,
          .range_low = {.f = low}, .range_high = {.f = high}, .ctrl_type = TYPE_SPINNER,
          .ctrl_count = controls ? 2 : 0, .ctrl_IDs = controls, .spin_scale = step, .spin_type = edit};
}

// The daylight system's question of a light class: a sun, not a sky.
class NaturalLightClass final : public FPInterface {
public:
  enum : FunctionID { isSunFn, isSkyFn };
  explicit NaturalLightClass(ClassDesc2* cd)
      : desc(naturalLightClassId, "NaturalLightClass", 0, cd, 0,
             {{.id = isSunFn, .internalName = "isSun", .resultType = TYPE_BOOL, .params = {}},
              {.id = isSkyFn, .internalName = "isSky", .resultType = TYPE_BOOL, .params = {}}}) {}
  FPInterfaceDesc* GetDesc() override { return &desc; }
  // An unknown function id returns before result is touched. The two known ids answer as booleans:
  // 1 for isSun, 0 for isSky.
  FPStatus _dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams*) override {
    if (fid != isSunFn && fid != isSkyFn) return FPS_NO_SUCH_FUNCTION;
    result.type = TYPE_BOOL;
    result.i = fid == isSunFn ? 1 : 0;
    return FPS_OK;
  }

private:
  FPInterfaceDesc desc;
};

class KeloSunClassDesc final : public ClassDesc2 {
public:
  // Parameters are identified by their enum ids, not by their place in this list, so reordering
  // the list does not renumber them. lighting units starts at 1 for a new sun; Conversion sets it
  // to 0 for an older one.
  KeloSunClassDesc()
      : block(paramsBlockId, "KeloSun parameters", 0, this, P_AUTO_CONSTRUCT, 0, 0, 0,
              {
                  {.ID = sun_converted_flag, .int_name = "", .type = TYPE_BOOL, .flags = hiddenFlag, .def = {.i = 0}},
                  check(sun_enabled, "enabled", 1, enabledCheck),
                  check(sun_invisible, "invisible", 0, invisibleCheck),
                  spinner(sun_turbidity, "turbidity", TYPE_FLOAT, 3.0f, 2.0f, 20.0f, turbiditySpinner, 0.1f),
                  spinner(sun_ozone, "ozone", TYPE_FLOAT, 0.35f, 0.0f, 1.0f, ozoneSpinner, 0.1f),
                  spinner(sun_water_vapour, "water_vapour", TYPE_FLOAT, 2.0f, 0.0f, 100.0f, nullptr, 0.0f),
                  spinner(sun_intensity_multiplier, "intensity_multiplier", TYPE_FLOAT, 1.0f, 0.0f, 1e9f,
                          intensitySpinner, 0.0f),
                  {.ID = sun_lighting_units, .int_name = "lighting units", .type = TYPE_BOOL, .def = {.i = 1}},
                  spinner(sun_size_multiplier, "size_multiplier", TYPE_FLOAT, 1.0f, 0.0f, 1e9f, sizeSpinner, 0.0f),
                  {.ID = sun_shadow_subdivs, .int_name = "shadow_subdivs", .type = TYPE_INT, .flags = P_ANIMATABLE,
                   .def = {.i = 3}, .has_range = true, .range_low = {.i = 1}, .range_high = {.i = 1000},
                   .ctrl_type = TYPE_SPINNER, .ctrl_count = 2, .ctrl_IDs = subdivsSpinner, .spin_type = EDITTYPE_INT},
                  spinner(sun_shadow_bias, "shadow_bias", TYPE_FLOAT, 0.2f, -1e9f, 1e9f, biasSpinner, 0.0f,
                          EDITTYPE_UNIVERSE),
                  spinner(sun_photon_emit_radius, "photon_emit_radius", TYPE_WORLD, 50.0f, 0.0f, 1e9f,
                          photonRadiusSpinner, 0.0f, EDITTYPE_UNIVERSE),
              }),
        naturalLight(this) {
    initPBlockDesc(&block);
    AddInterface(&naturalLight);
  }

  int IsPublic() override { return 1; }
  void* Create(BOOL) override { return new KeloSun; }
  const char* ClassName() override { return "KeloSun"; }
  SClass_ID SuperClassID() override { return LIGHT_CLASS_ID; }
  Class_ID ClassID() override { return keloSunClassId; }
  const char* Category() override { return "Kelo"; }
  const char* InternalName() override { return "KeloSun"; }
  HINSTANCE HInstance() override { return azurelInstance(); }
  // Creation through the class runs in the shared sun creation mode. EndCreate has to remove the
  // same mode object that is pushed here.
  int BeginCreate(Interface* ip) override {
    ip->PushCommandMode(&sunCreateMode());
    return TRUE;
  }
  int EndCreate(Interface* ip) override {
    ip->RemoveMode(&sunCreateMode());
    return TRUE;
  }

  ParamBlockDesc2 block;

private:
  NaturalLightClass naturalLight;
};

KeloSunClassDesc classDesc;

// The rollout's one extra control.
class ExcludeButton final : public Pb2ExtraControl {
public:
  int getKind() override { return 1; }
  const char* getCaption() override { return "Exclude..."; }
  int getId() override { return excludeButtonId; }
};

// Places a sun created without the targeted creation: one click.
class SimpleCreation final : public CreateMouseCallBack {
public:
  // Set by GetCreateMouseCallBack before the host gets the callback; while it is null, proc aborts
  // the creation.
  KeloSun* sun = nullptr;

  int proc(ViewExp* vpt, int msg, int point, int, IPoint2 m, Matrix3& mat) override {
    if (!sun) return CREATE_ABORT;
    IPoint2 snapped;
    // The position is written before the message is looked at, so the sun follows the mouse on
    // every move and already stands at the snapped point when the first click, point 0, ends the
    // creation.
    mat.SetTrans(vpt->SnapPoint(m, snapped, nullptr, 0));
    if (msg == MOUSE_ABORT) return CREATE_ABORT;
    if (msg == MOUSE_POINT && point == 0) return CREATE_STOP;
    return CREATE_CONTINUE;
  }
};

SimpleCreation simpleCreation;

float length(const Point3& p) { return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z); }

// The sun's disc drawn at ten times its apparent size.
constexpr float iconScale = 10.0f * 695000.0f / 1.4914e8f;
const Point3 photonVolumeColour(0.5f, 0.8f, 0.5f);

// Clamps before scaling, since a component above 1 would otherwise wrap around in the byte. Rounds
// to the nearest step: 0.5 gives 127.5 and so 128.
DWORD rgbOf(const Point3& c) {
  auto byte = [](float v) { return static_cast<BYTE>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return RGB(byte(c.x), byte(c.y), byte(c.z));
}

Point3 colourOf(DWORD rgb) {
  return Point3(GetRValue(rgb) / 255.0f, GetGValue(rgb) / 255.0f, GetBValue(rgb) / 255.0f);
}

// count points of the circle of radius r around centre in the local XY plane.
std::vector<Point3> circle(float r, const Point3& centre, int count) {
  std::vector<Point3> points;
  // Stops one step short of the full turn: with count 20 the points are 18 degrees apart and the
  // last lies at 342. The first point is not repeated, so callers must ask for a closed line.
  for (int i = 0; i < count; i++) {
    const double angle = 2.0 * std::numbers::pi * i / count;
    points.push_back(centre + Point3(r * float(std::cos(angle)), r * float(std::sin(angle)), 0.0f));
  }
  return points;
}

} // namespace

// Converts a sun of a scene saved before the converted chunk; frees itself once it has run.
class KeloSun::Conversion final : public PostLoadCallback {
public:
  explicit Conversion(KeloSun* sun) : sun(sun) {}
  // Runs after the chunks have been read, so converted is still 0 here unless the scene supplied
  // another value. A sun that already carries the mark keeps its lighting units.
  void proc(ILoad*) override {
    if (!sun->converted) {
      sun->converted = 1;
      sun->pblock->SetValue(sun_converted_flag, 0, 1);
      sun->pblock->SetValue(sun_lighting_units, 0, 0);
    }
    // Load allocates the callback with new and keeps no pointer to it. This has to stay the last
    // statement, as no member may be used afterwards.
    delete this;
  }

private:
  KeloSun* sun;
};

// The sun's rollout: the "Exclude..." button opens the exclusion-list dialog on its list.
class KeloSun::RolloutProc final : public ParamMap2UserDlgProc {
public:
  explicit RolloutProc(KeloSun* sun) : sun(sun) {}
  // The low word of wParam is the control id. The dialog works directly on the sun's own list, so
  // there is nothing to copy back.
  INT_PTR DlgProc(TimeValue, IParamMap2*, HWND, UINT message, WPARAM wParam, LPARAM) override {
    if (message == WM_COMMAND && LOWORD(wParam) == excludeButtonId)
      GetCOREInterface()->DoExclusionListDialog(&sun->exclusionList, TRUE);
    return FALSE;
  }
  void DeleteThis() override { delete this; }

private:
  KeloSun* sun;
};

ClassDesc2* GetKeloSunDesc() { return &classDesc; }

// Goes through the base object, so a sun is also found when the node's reference is an object
// built on top of it. Both class ids are compared before the cast, because it is unchecked.
KeloSun* sunOfNode(INode* node) {
  Object* reference = node ? node->GetObjectRef() : nullptr;
  Object* base = reference ? reference->FindBaseObject() : nullptr;
  return base && base->SuperClassID() == LIGHT_CLASS_ID && base->ClassID() == keloSunClassId
             ? static_cast<KeloSun*>(base)
             : nullptr;
}

void readSunSkyParams(INode* node, TimeValue t, SunSkyParams& params, Interval& valid) {
  // up belongs to the caller and is carried across the reset. The reset comes before the search
  // for the sun, so that a node without one leaves defaults and not the values of an earlier call.
  const KUtils::Vector up = params.up;
  params = SunSkyParams();
  params.up = up;
  KeloSun* sun = sunOfNode(node);
  if (!sun) return;
  const Matrix3 tm = node->GetNodeTM(t, &valid);
  const Point3 z = tm.GetRow(2);
  const float zLength = length(z);
  // Dividing by the length removes the node's scale: a z row of (0, 0, 2) becomes (0, 0, 1). A z
  // axis scaled to zero keeps the default direction instead of dividing by zero.
  if (zLength > 0.0f) params.sunDirection = KUtils::Vector(z.x, z.y, z.z) / zLength;
  const Point3 position = tm.GetTrans();
  params.position = KUtils::Vector(position.x, position.y, position.z);
  IParamBlock2* pb = sun->pblock;
  params.shadowSubdivs = pb->GetInt(sun_shadow_subdivs, t);
  params.shadowBias = pb->GetFloat(sun_shadow_bias, t);
  params.photonEmitRadius = pb->GetFloat(sun_photon_emit_radius, t);
  params.turbidity = pb->GetFloat(sun_turbidity, t);
  params.ozone = pb->GetFloat(sun_ozone, t);
  params.waterVapour = pb->GetFloat(sun_water_vapour, t);
  params.intensityMultiplier = pb->GetFloat(sun_intensity_multiplier, t);
  params.sizeMultiplier = pb->GetFloat(sun_size_multiplier, t);
  params.invisible = pb->GetInt(sun_invisible, t);
  params.targetDistance = 0.0f;
  if (INode* target = node->GetTarget())
    params.targetDistance = length(target->GetNodeTM(t, &valid).GetTrans() - position);
  // These two come from the current renderer and not from the sun, so the same sun can give
  // different params under other render settings.
  const RendererOptions options = currentRendererOptions();
  params.legacyModel = options.legacyModels;
  params.photometricUnits = options.photometricUnits;
}

KeloSun::KeloSun() {
  exclusionList.SetFlag(6);
  // Creates the parameter block. Methods such as GetUseLight and EvalLightState use pblock without
  // a null check and depend on this.
  classDesc.MakeAutoParamBlocks(this);
}

KeloSun::~KeloSun() {
  // Covers a sun destroyed while its rollout is open; EndEditParams clears the pointer, so the map
  // is not destroyed twice.
  if (paramMap) DestroyCPParamMap2(paramMap);
}

void KeloSun::BeginEditParams(IObjParam* ip, ULONG, Animatable*) {
  // A rollout that is already open is kept; building a second one would lose the pointer to the
  // first.
  if (paramMap) return;
  ExcludeButton exclude;
  Pb2ExtraControl* extras[] = {&exclude};
  DLGTEMPLATE* dialog = Pb2TemplateGenerator::GenerateTemplateEx(pblock, "KeloSun Parameters", 108, extras, 1);
  paramMap = CreateCPParamMap2(pblock, ip, azurelInstance(), dialog, "KeloSun Parameters", 0, new RolloutProc(this),
                               nullptr, ROLLUP_CAT_STANDARD);
  // The template is released only after the map has been created from it. The RolloutProc passed
  // above is freed through its DeleteThis.
  Pb2TemplateGenerator::ReleaseDlgTemplate(dialog);
}

void KeloSun::EndEditParams(IObjParam*, ULONG, Animatable*) {
  if (paramMap) DestroyCPParamMap2(paramMap);
  paramMap = nullptr;
}

Animatable* KeloSun::SubAnim(int i) { return i == 0 ? pblock : nullptr; }

std::string KeloSun::SubAnimName(int i) { return i == 0 ? "KeloSun Parameters" : ""; }

IParamBlock2* KeloSun::GetParamBlock(int i) { return i == 0 ? pblock : nullptr; }

IParamBlock2* KeloSun::GetParamBlockByID(short id) { return id == paramsBlockId ? pblock : nullptr; }

RefTargetHandle KeloSun::GetReference(int i) { return i == 0 ? pblock : nullptr; }

// Just stores the pointer, which may be null; other indices are ignored.
void KeloSun::SetReference(int i, RefTargetHandle target) {
  if (i == 0) pblock = static_cast<IParamBlock2*>(target);
}

RefResult KeloSun::NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&, RefMessage message) {
  // The extra test of pblock matters when both target and pblock are null: they compare equal, and
  // the call to GetMap would go through a null pointer. Without an open rollout there is no map
  // and nothing to refresh.
  if (message == REFMSG_CHANGE && target == pblock && pblock)
    if (IParamMap2* map = pblock->GetMap()) map->Invalidate(pblock->LastNotifyParamID());
  return REF_SUCCEED;
}

RefResult KeloSun::EvalLightState(TimeValue t, Interval&, LightState* ls) {
  // Of the block, just enabled and the photon emit radius reach the host's light state; turbidity,
  // ozone and the intensity multiplier do not change it.
  const BOOL on = pblock->GetInt(sun_enabled, t);
  const float radius = pblock->GetFloat(sun_photon_emit_radius, t);
  ls->type = DIRECT_LGT;
  ls->tm.IdentityMatrix();
  ls->color = on ? Color(1.0f, 1.0f, 1.0f) : Color(0.0f, 0.0f, 0.0f);
  ls->intens = 1.0f;
  // Hotspot and falloff are equal, so the beam has a hard edge with no soft rim.
  ls->hotsize = radius;
  ls->fallsize = radius;
  ls->useNearAtten = FALSE;
  ls->nearAttenStart = 0.0f;
  ls->nearAttenEnd = 0.0f;
  ls->useAtten = FALSE;
  ls->attenStart = 1.0f;
  ls->attenEnd = 1e20f;
  ls->shape = CIRCLE_LIGHT;
  ls->overshoot = TRUE;
  ls->shadow = TRUE;
  ls->on = on;
  ls->affectDiffuse = TRUE;
  ls->affectSpecular = TRUE;
  ls->ambientOnly = FALSE;
  return REF_SUCCEED;
}

// Makes a new description on each call and hands it to the caller. The shadow buffer request is
// not used.
ObjLightDesc* KeloSun::CreateLightDesc(INode* node, BOOL) { return new SunLightDesc(node, this); }

ObjLightDesc* KeloSun::CreateLightDesc(RenderGlobalContext*, INode* node, BOOL forceShadowBuffer) {
  return CreateLightDesc(node, forceShadowBuffer);
}

void KeloSun::SetUseLight(int onOff) { pblock->SetValue(sun_enabled, 0, onOff); }

// Reads time 0, while EvalLightState reads the time it is given, so with an animated enabled the
// two can differ on other frames.
BOOL KeloSun::GetUseLight() { return pblock->GetInt(sun_enabled, 0); }

CreateMouseCallBack* KeloSun::GetCreateMouseCallBack() {
  // One callback object serves all suns, so each call redirects it to the sun that asked last.
  simpleCreation.sun = this;
  return &simpleCreation;
}

// Emits the icon as polylines in object space; callers apply the node's transform. As the box, the
// display and the hit test all come through here, a change to the shape reaches the three
// together. The first line that answers false ends the drawing.
template <class Line>
bool KeloSun::drawIcon(TimeValue t, INode* inode, Line&& line, bool hitTesting) {
  INode* target = inode->GetTarget();
  const Matrix3 tm = inode->GetObjectTM(t);
  float targetLength = 0.0f;  // in object space
  float radius = 0.0f;
  if (target) {
    const Point3 targetPoint = target->GetObjectTM(t).GetTrans();
    // Uses the world distance to the target: at 1000 units iconScale, about 0.0466, gives a radius
    // of about 46.6.
    radius = pblock->GetFloat(sun_size_multiplier, t) * iconScale * length(targetPoint - tm.GetTrans());
    // The inverse transform takes the target into object space, because the line is drawn under
    // the node's transform. For a node scaled by 2 and a target 100 units away this is 50, which
    // the transform stretches back to 100.
    targetLength = length(targetPoint * Inverse(tm));
  }
  const Point3 lightColour = GetUIColor(COLOR_LIGHT_OBJ);
  // Frozen wins over selected, and selected over the light's own colour, which drops to a quarter
  // while the sun is disabled.
  const Point3 colour = inode->IsFrozen()  ? GetUIColor(COLOR_FREEZE)
                  : inode->Selected() ? GetUIColor(COLOR_SELECTION)
                                      : lightColour * (pblock->GetInt(sun_enabled, t) ? 1.0f : 0.25f);
  if (!line(circle(radius, Point3(), 20), true, colour)) return false;
  // Length of the arrow along -z. For a radius of 10 it is about 7.07; the four barbs run from the
  // tip back to z = -5.66, each 1.41 off the axis.
  const float a = radius * std::sqrt(2.0f) / 2.0f;
  const std::vector<std::vector<Point3>> strokes = {
      {Point3(-radius, 0.0f, 0.0f), Point3(radius, 0.0f, 0.0f)},
      {Point3(0.0f, -radius, 0.0f), Point3(0.0f, radius, 0.0f)},
      {Point3(0.0f, 0.0f, 0.0f), Point3(0.0f, 0.0f, -a)},
      {Point3(0.0f, 0.0f, -a), Point3(0.2f * a, 0.0f, -0.8f * a)},
      {Point3(0.0f, 0.0f, -a), Point3(-0.2f * a, 0.0f, -0.8f * a)},
      {Point3(0.0f, 0.0f, -a), Point3(0.0f, 0.2f * a, -0.8f * a)},
      {Point3(0.0f, 0.0f, -a), Point3(0.0f, -0.2f * a, -0.8f * a)}};
  for (const std::vector<Point3>& stroke : strokes)
    if (!line(stroke, false, colour)) return false;
  // Without a target the radius is 0, so everything so far has collapsed into the origin and there
  // is no line or volume to add.
  if (!target) return true;
  Point3 targetLine = colour;
  if (!inode->IsFrozen()) {
    const DWORD wire = inode->GetWireColor();
    // A wire colour equal to the light colour counts as not chosen, and the line takes the
    // interface's target line colour; another wire colour is used itself. The comparison is made
    // in packed bytes, the form in which the wire colour arrives.
    targetLine = wire == rgbOf(lightColour) ? GetUIColor(COLOR_TARGET_LINE) : colourOf(wire);
  }
  // In a hit test the last tenth is left out, so a click close to the target does not pick the
  // sun: a line of 200 counts up to 180.
  const float shown = hitTesting ? 0.9f * targetLength : targetLength;
  if (!line({Point3(), Point3(0.0f, 0.0f, -shown)}, false, targetLine)) return false;
  // A target practically on the sun would put both end circles in the same place, so the volume is
  // left out.
  if (!inode->Selected() || targetLength < 1e-6f) return true;
  const float emitRadius = pblock->GetFloat(sun_photon_emit_radius, t);
  const std::vector<Point3> near = circle(emitRadius, Point3(), 40);
  const std::vector<Point3> far = circle(emitRadius, Point3(0.0f, 0.0f, -targetLength), 40);
  if (!line(near, true, photonVolumeColour) || !line(far, true, photonVolumeColour)) return false;
  // Both circles have 40 points from the same angles, so equal indices face each other. Steps of
  // 10 give four edges, at 0, 90, 180 and 270 degrees; another point count needs another step.
  for (size_t i = 0; i < near.size(); i += 10)
    if (!line({near[i], far[i]}, false, photonVolumeColour)) return false;
  return true;
}

void KeloSun::GetLocalBoundBox(TimeValue t, INode* inode, ViewExp*, Box3& box) {
  // Emptied before the node is tested, so a call without a node yields an empty box and not the
  // caller's old contents.
  box.Init();
  if (!inode) return;
  drawIcon(t, inode, [&box](const std::vector<Point3>& points, bool, const Point3&) {
    for (const Point3& p : points) box += p;
    return true;
  }, false);
}

void KeloSun::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) {
  if (!inode) return;
  Box3 local;
  GetLocalBoundBox(t, inode, vpt, local);
  // Transforms the finished local box and not the icon's points, so for a rotated node the result
  // can be larger than the icon needs.
  box = local * inode->GetObjectTM(t);
}

int KeloSun::Display(TimeValue t, INode* inode, ViewExp* vpt, int) {
  if (!inode || !vpt) return 0;
  GraphicsWindow* gw = vpt->getGW();
  gw->setTransform(inode->GetObjectTM(t));
  // The points are taken by value, which gives polyline a writable array without touching the one
  // drawIcon goes on using.
  drawIcon(t, inode, [gw](std::vector<Point3> points, bool closed, const Point3& colour) {
    gw->setColor(LINE_COLOR, colour);
    gw->polyline(static_cast<int>(points.size()), points.data(), nullptr, closed, nullptr);
    return true;
  }, false);
  return 0;
}

int KeloSun::HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt) {
  if (!inode || !vpt || !p) return 0;
  HitRegion region;
  MakeHitRegion(region, type, crossing, 4, p);
  GraphicsWindow* gw = vpt->getGW();
  // Kept to be restored at the end, since the window is shared with other drawing and must not
  // stay in pick mode.
  const DWORD limits = gw->getRndLimits();
  gw->setRndLimits(limits | GW_PICK);
  gw->setHitRegion(&region);
  // Has to come before the drawing, or a hit left over from an earlier object would count for this
  // sun.
  gw->clearHitCode();
  gw->setTransform(inode->GetObjectTM(t));
  const bool abortOnHit = flags & HIT_ABORTONHIT;
  drawIcon(t, inode, [gw, abortOnHit](std::vector<Point3> points, bool closed, const Point3&) {
    gw->polyline(static_cast<int>(points.size()), points.data(), nullptr, closed, nullptr);
    // Stops after the first line hit only when the caller set HIT_ABORTONHIT; otherwise the whole
    // icon is drawn and the code is read once below.
    return !(abortOnHit && gw->checkHitCode());
  }, true);
  const int hit = gw->checkHitCode() ? 1 : 0;
  // region is a local variable, so the window must let go of its address before this method
  // returns.
  gw->setHitRegion(nullptr);
  gw->setRndLimits(limits);
  return hit;
}

IOResult KeloSun::Save(ISave* isave) {
  isave->BeginChunk(exclusionListChunk);
  IOResult result = exclusionList.Save(isave);
  // The chunk is closed even when writing the list failed; the error is returned after that, and
  // the converted chunk is then not written.
  isave->EndChunk();
  if (result != IO_OK) return result;
  isave->BeginChunk(convertedChunk);
  result = writeI32(isave, converted);
  isave->EndChunk();
  return result;
}

IOResult KeloSun::Load(ILoad* iload) {
  // The constructor sets 1 for new suns. Clearing it first makes a missing chunk show up as 0,
  // which is what Conversion looks for.
  converted = 0;
  iload->RegisterPostLoadCallback(new Conversion(this));
  IOResult result;
  while ((result = iload->OpenChunk()) == IO_OK) {
    IOResult read = IO_OK;
    switch (iload->CurChunkID()) {
      case nameTableChunk:
        exclusionList.loadNameTable(iload);
        break;
      case exclusionListChunk:
        read = exclusionList.Load(iload);
        break;
      case convertedChunk: {
        int32_t value = 0;
        // A value that cannot be read leaves converted at 0, so the sun is treated like one from
        // an older scene.
        if (readI32(iload, value) == IO_OK) converted = value;
        break;
      }
      default:
        break;
    }
    // Closes the chunk before a failed read is returned, and also passes over chunks with unknown
    // ids.
    iload->CloseChunk();
    if (read != IO_OK) return read;
  }
  return IO_OK;
}

ReferenceTarget* KeloSun::Clone(RemapDir& remap) {
  auto* sun = new KeloSun;
  BaseClone(this, sun, remap);
  // The new sun already has a default block from its constructor; this puts the clone of the
  // original's block in its place.
  sun->ReplaceReference(0, remap.CloneRef(pblock));
  // converted is a plain member outside the block, so it has to be copied by hand.
  sun->converted = converted;
  return sun;
}
