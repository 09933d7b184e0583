#include "lights/kelolight.h"

#include "foundation/moduleinstance.h"
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/inode.h"
#include "host/isave.h"
#include "host/paramblock.h"
#include "host/paramtable.h"
#include "host/remapdir.h"
#include "host/renderer.h"
#include "host/toneop.h"
#include "host/viewexp.h"
#include "renderer/krender.h"
#include "renderer/krenderscripting.h"

#include <cmath>
#include <numbers>

namespace {

constexpr BlockID paramsBlockId = 0;
constexpr int lightDialogId = 136;
constexpr USHORT exclListChunk = 0x200;
constexpr USHORT orientationVersionChunk = 0x300;
constexpr USHORT fileVersionChunk = 0x301;
constexpr int32_t currentOrientationVersion = 2;
constexpr int32_t currentFileVersion = 4;
// A conversion whose new factor is this or less keeps the multiplier.
constexpr float minUnitScale = 1e-6f;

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

ParamDef check(ParamID id, const char *name, int on, const int (&ids)[1]) {
  return control(paramDef(id, name, TYPE_BOOL, intValue(on)), TYPE_SINGLECHEKBOX, ids);
}

ParamDef world(ParamID id, const char *name, float def, float low, const int (&ids)[2]) {
  return control(animatable(ranged(paramDef(id, name, TYPE_WORLD, floatValue(def)), floatValue(low), floatValue(1e9f))),
                 TYPE_SPINNER, ids, 0.0f, EDITTYPE_UNIVERSE);
}

ParamBlockDesc2 paramsDesc(
    paramsBlockId, "params", 0, &classDesc, P_AUTO_CONSTRUCT, 0, lightDialogId, 0,
    {
        check(light_on, "on", 1, onCheck),
        control(paramDef(light_type, "type", TYPE_INT, intValue(lightPlane)), TYPE_INT_COMBOBOX, typeCombo),
        world(light_size0, "size0", 10.0f, 0.0f, size0Spinner),
        world(light_size1, "size1", 10.0f, 0.0f, size1Spinner),
        world(light_size2, "size2", 10.0f, 0.0f, size2Spinner),
        control(animatable(ranged(paramDef(light_subdivs, "subdivs", TYPE_INT, intValue(8)), intValue(1),
                                  intValue(1000))),
                TYPE_SPINNER, subdivsSpinner, 1.0f, EDITTYPE_INT),
        control(animatable(paramDef(light_color, "color", TYPE_RGBA, pointValue(Point3(1.0f, 1.0f, 1.0f)))),
                TYPE_COLORSWATCH, colorSwatch),
        control(animatable(ranged(paramDef(light_multiplier, "multiplier", TYPE_FLOAT, floatValue(30.0f)),
                                  floatValue(-1e9f), floatValue(1e9f))),
                TYPE_SPINNER, multiplierSpinner, 1.0f),
        paramDef(light_systemLightingUnits, "", TYPE_BOOL, intValue(1)),
        check(light_doubleSided, "doubleSided", 0, doubleSidedCheck),
        check(light_invisible, "invisible", 0, invisibleCheck),
        check(light_affect_diffuse, "affect_diffuse", 1, affectDiffuseCheck),
        check(light_affect_specualr, "affect_specualr", 1, affectSpecularCheck),
        check(light_affect_reflections, "affect_reflections", 1, affectReflectionsCheck),
        check(light_ignoreNormals, "ignoreNormals", 1, ignoreNormalsCheck),
        control(paramDef(light_normalizeColor, "normalizeColor", TYPE_INT, intValue(unitsImage)), TYPE_INT_COMBOBOX,
                unitsCombo),
        check(light_noDecay, "noDecay", 0, noDecayCheck),
        check(light_storeWithIrradMap, "storeWithIrradMap", 0, storeWithIrradMapCheck),
        ranged(paramDef(light_notUsed5, "notUsed", TYPE_INT, intValue(1)), intValue(1), intValue(1000)),
        ranged(paramDef(light_notUsed15, "notUsed", TYPE_INT, intValue(10)), intValue(1), intValue(1000)),
        check(light_skylightPortal, "skylightPortal", 0, skylightPortalCheck),
        check(light_smoothSurfaceShadows, "smoothSurfaceShadows", 0, smoothSurfaceShadowsCheck),
        control(paramDef(light_texmap, "texmap", TYPE_TEXMAP), TYPE_TEXMAPBUTTON, texmapButton),
        check(light_texmap_on, "texmap_on", 1, texmapOnCheck),
        control(ranged(paramDef(light_texmap_resolution, "texmap_resolution", TYPE_INT, intValue(512)), intValue(1),
                       intValue(2048)),
                TYPE_SPINNER, resolutionSpinner, 0.0f, EDITTYPE_INT),
        world(light_dome_emitRadius, "dome_emitRadius", 150.0f, 0.0f, emitRadiusSpinner),
        world(light_dome_targetRadius, "dome_targetRadius", 100.0f, 0.0f, targetRadiusSpinner),
        check(light_dome_spherical, "dome_spherical", 0, sphericalCheck),
        world(light_shadowBias, "shadowBias", 0.02f, -1e9f, shadowBiasSpinner),
        paramDef(light_dome_visibleOriginal, "dome_visibleOriginal", TYPE_BOOL, intValue(1)),
        control(animatable(paramDef(light_cutoffThreshold, "cutoffThreshold", TYPE_FLOAT, floatValue(0.001f))),
                TYPE_SPINNER, cutoffSpinner, 0.01f),
    });

IOResult writeInt32(ISave *isave, USHORT chunk, int32_t value) {
  uint8_t bytes[4];
  for (int i = 0; i < 4; i++) bytes[i] = uint8_t(uint32_t(value) >> (8 * i));
  ULONG written = 0;
  isave->BeginChunk(chunk);
  IOResult result = isave->Write(bytes, 4, &written);
  isave->EndChunk();
  return result;
}

IOResult readInt32(ILoad *iload, int32_t &value) {
  uint8_t bytes[4] = {};
  ULONG read = 0;
  IOResult result = iload->Read(bytes, 4, &read);
  if (result == IO_OK)
    value = int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24);
  return result;
}

TimeValue now() { return GetCOREInterface()->GetTime(); }

}  // namespace

// Frees itself once it has run; the loader frees it when it never runs.
class KeloLight::Upgrade : public PostLoadCallback {
public:
  explicit Upgrade(KeloLight *light) : light(light) {}
  void proc(ILoad *) override {
    if (light->fileVersion < currentFileVersion) {
      light->pblock->SetValue(light_systemLightingUnits, 0, 0);
      light->pblock->SetValue(light_affect_reflections, 0, light->pblock->GetInt(light_affect_specualr));
    }
    light->fileVersion = currentFileVersion;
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

  int proc(ViewExp *vpt, int msg, int point, int, IPoint2 m, Matrix3 &mat) override {
    if (msg == MOUSE_ABORT) return CREATE_ABORT;
    if (msg != MOUSE_POINT && msg != MOUSE_MOVE) return CREATE_CONTINUE;
    IPoint2 snapped;
    points[point > 0 ? 1 : 0] = vpt->SnapPoint(m, snapped, nullptr, 0);
    int result = step(point, mat);
    // A move only follows the mouse; clicks end the creation.
    return msg == MOUSE_MOVE ? CREATE_CONTINUE : result;
  }

private:
  int step(int point, Matrix3 &mat) {
    IParamBlock2 *pb = light->pblock;
    if (type == lightDome) {
      mat.SetTrans(points[0]);
      pb->SetValue(light_size0, now(), 150.0f);
      pb->SetValue(light_size1, now(), 100.0f);
      return CREATE_STOP;
    }
    if (point == 0) points[1] = points[0];
    Point3 d = points[1] - points[0];
    if (type == lightPlane) {
      mat.SetTrans((points[0] + points[1]) * 0.5f);
      pb->SetValue(light_size0, 0, 0.5f * std::fabs(DotProd(d, mat.GetRow(0))));
      pb->SetValue(light_size1, 0, 0.5f * std::fabs(DotProd(d, mat.GetRow(1))));
    } else {
      mat.SetTrans(points[0]);
      pb->SetValue(light_size0, 0, d.Length());
    }
    return point == 1 ? CREATE_STOP : CREATE_CONTINUE;
  }

  Point3 points[2];
};

ClassDesc2 *GetKeloLightDesc() { return &classDesc; }

ParamBlockDesc2 *keloLightParamBlockDesc() { return &paramsDesc; }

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
      area = pi * (2.0 * metersPerUnit * size0) * (2.0 * metersPerUnit * size1);
      if (doubleSided) area *= 2.0;
    } else if (type == lightSphere) {
      double r = metersPerUnit * size0;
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
    k = 341.5;
    break;
  default:
    return 1.0;
  }
  double mean = (double(colour.r) + colour.g + colour.b) / 3.0;
  return mean > 0.0 ? k / mean : k;
}

bool useHostPhotometricScale() {
  Renderer *renderer = GetCOREInterface()->GetCurrentRenderer();
  if (renderer == nullptr || renderer->ClassID() != KRenderClassId) return true;
  BaseInterface *published = renderer->GetInterface(keloInterfaceId);
  if (published == nullptr) return true;
  return static_cast<KRenderScripting *>(published)->getUse3dsMaxPhotometricUnits() != 0;
}

float hostPhysicalUnit(TimeValue t) {
  auto *toneInterface = static_cast<ToneOperatorInterface *>(GetCOREInterface()->GetInterface(TONE_OPERATOR_INTERFACE));
  ToneOperator *op = toneInterface != nullptr ? toneInterface->GetToneOperator() : nullptr;
  if (op == nullptr) return 1500.0f;
  Interval valid;
  valid.SetInfinite();
  return op->GetPhysicalUnit(t, valid);
}

float unitScale(int units, int type, BOOL doubleSided, float size0, float size1, const Color &colour, TimeValue t) {
  double k = physicalUnitScale(units, type, doubleSided, size0, size1, colour, GetMasterScale(UNITS_METERS));
  if (units >= unitsLuminousPower && units <= unitsRadiance && useHostPhotometricScale()) {
    float scaled = float(k * std::numbers::pi);
    return scaled / hostPhysicalUnit(t);
  }
  return float(k);
}

KeloLight::KeloLight() { classDesc.MakeAutoParamBlocks(this); }

void KeloLight::BeginEditParams(IObjParam *, ULONG, Animatable *) {
  editing = 1;
  unitsAtEditStart = pblock->GetInt(light_normalizeColor, now());
}

void KeloLight::EndEditParams(IObjParam *, ULONG, Animatable *) { editing = 0; }

Animatable *KeloLight::SubAnim(int i) {
  if (i == 0) return pblock;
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
  if (i == 0) pblock = static_cast<IParamBlock2 *>(target);
}

void KeloLight::cacheShape(TimeValue t) {
  cachedOn = pblock->GetInt(light_on, t);
  cachedType = pblock->GetInt(light_type, t);
  cachedSizes[0] = pblock->GetFloat(light_size0, t);
  cachedSizes[1] = pblock->GetFloat(light_size1, t);
  cachedSizes[2] = pblock->GetFloat(light_size2, 0);
}

float KeloLight::whiteUnitScale(int units, TimeValue t) {
  return unitScale(units, pblock->GetInt(light_type, t), pblock->GetInt(light_doubleSided, t),
                   pblock->GetFloat(light_size0, t), pblock->GetFloat(light_size1, t), Color(1.0f, 1.0f, 1.0f), t);
}

RefResult KeloLight::NotifyRefChanged(const Interval &, RefTargetHandle target, PartID &, RefMessage message) {
  if (message != REFMSG_CHANGE || target == nullptr || target != pblock) return REF_SUCCEED;
  TimeValue t = now();
  switch (pblock->LastNotifyParamID()) {
  case light_on:
  case light_type:
  case light_size0:
  case light_size1:
  case light_size2:
    cacheShape(t);
    break;
  case light_normalizeColor:
    if (editing) {
      int units = pblock->GetInt(light_normalizeColor, t);
      float kOld = whiteUnitScale(unitsAtEditStart, t);
      float kNew = whiteUnitScale(units, t);
      // Any two finite factors above 0 convert; the photometric scale makes valid factors far
      // smaller than the 1e-6 a plain threshold would need.
      if (std::isfinite(kOld) && std::isfinite(kNew) && kOld > 0.0f && kNew > 0.0f)
        pblock->SetValue(light_multiplier, t, pblock->GetFloat(light_multiplier, t) * kOld / kNew);
      unitsAtEditStart = units;
    }
    break;
  case light_dome_emitRadius: {
    float emit = pblock->GetFloat(light_dome_emitRadius, t);
    if (pblock->GetFloat(light_dome_targetRadius, t) > 0.9f * emit)
      pblock->SetValue(light_dome_targetRadius, t, 0.9f * emit);
    break;
  }
  case light_dome_targetRadius: {
    float targetRadius = pblock->GetFloat(light_dome_targetRadius, t);
    if (!(pblock->GetFloat(light_dome_emitRadius, t) >= 1.1f * targetRadius))
      pblock->SetValue(light_dome_emitRadius, t, 1.1f * targetRadius);
    break;
  }
  default:
    break;
  }
  return REF_SUCCEED;
}

RefResult KeloLight::EvalLightState(TimeValue t, Interval &, LightState *ls) {
  BOOL noDecay = pblock->GetInt(light_noDecay, t);
  float size0 = pblock->GetFloat(light_size0, t);
  float size1 = pblock->GetFloat(light_size1, t);
  int type = pblock->GetInt(light_type, t);
  Color colour = pblock->GetColor(light_color, t);
  float k = unitScale(pblock->GetInt(light_normalizeColor, t), type, pblock->GetInt(light_doubleSided, t), size0,
                      size1, colour, t);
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
  if (ls->extra == 0x100 && ls->useAtten) ls->extra |= 0x22;
  return REF_SUCCEED;
}

CreateMouseCallBack *KeloLight::GetCreateMouseCallBack() {
  static Creation creation;
  creation.light = this;
  creation.type = pblock->GetInt(light_type, now());
  return &creation;
}

float KeloLight::domeRadius(INode *inode, TimeValue t, ViewExp *vpt) {
  float s = vpt->GetVPWorldWidth(inode->GetObjectTM(t).GetTrans()) / 360.0f * vpt->NonScalingObjectSize();
  return 20.0f * s;
}

void KeloLight::GetLocalBoundBox(TimeValue t, INode *inode, ViewExp *vpt, Box3 &box) {
  if (inode == nullptr) return;
  int type = pblock->GetInt(light_type, t);
  float size0 = pblock->GetFloat(light_size0, t);
  float size1 = pblock->GetFloat(light_size1, t);
  box.Init();
  if (type == lightPlane) {
    box += Point3(-size0, -size1, 0.0f);
    box += Point3(size0, size1, 0.0f);
    // The arrow shows the emission side: -z since orientation version 1.
    float l = 0.5f * std::sqrt(size0 * size0 + size1 * size1);
    if (orientationVersion > 0) l = -l;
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
  box = local * inode->GetObjectTM(t);
}

ObjLightDesc *KeloLight::CreateLightDesc(INode *, BOOL) { return nullptr; }

void KeloLight::SetUseLight(int onOff) { pblock->SetValue(light_on, now(), onOff); }

BOOL KeloLight::GetUseLight() { return pblock->GetInt(light_on, now()); }

IOResult KeloLight::Save(ISave *isave) {
  isave->BeginChunk(exclListChunk);
  IOResult result = exclList.Save(isave);
  isave->EndChunk();
  if (result != IO_OK) return result;
  result = writeInt32(isave, orientationVersionChunk, orientationVersion);
  if (result != IO_OK) return result;
  return writeInt32(isave, fileVersionChunk, fileVersion);
}

IOResult KeloLight::Load(ILoad *iload) {
  cacheShape(0);
  orientationVersion = 0;
  fileVersion = 0;
  iload->RegisterPostLoadCallback(new Upgrade(this));
  IOResult result;
  while ((result = iload->OpenChunk()) == IO_OK) {
    IOResult read = IO_OK;
    switch (iload->CurChunkID()) {
    case exclListChunk:
      read = exclList.Load(iload);
      break;
    case orientationVersionChunk:
      read = readInt32(iload, orientationVersion);
      break;
    case fileVersionChunk:
      read = readInt32(iload, fileVersion);
      break;
    default:
      break;
    }
    iload->CloseChunk();
    if (read != IO_OK) return read;
  }
  return result == IO_END ? IO_OK : result;
}

ReferenceTarget *KeloLight::Clone(RemapDir &remap) {
  auto *light = new KeloLight;
  BaseClone(this, light, remap);
  light->ReplaceReference(0, remap.CloneRef(pblock));
  light->exclList = exclList;
  light->orientationVersion = orientationVersion;
  light->fileVersion = fileVersion;
  light->cacheShape(0);
  return light;
}
