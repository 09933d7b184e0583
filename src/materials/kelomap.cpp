/*
 * Traces a reflection or refraction ray whenever a ray context evaluates the map, and returns what
 * the ray sees tinted by a filter colour. The descriptor builds the parameter block. Update copies
 * the block into two Side records plus the fog and environment members, and the shading methods
 * read those cached members, so Update must run for the current time before EvalColor. EvalColor
 * rejects unsuitable contexts and hands the hit to reflect or refract, which trace one sharp ray
 * or let the sequence's sampler run a glossy lobe. Reference changes set validity_ to NEVER, which
 * makes the next Update read everything again.
 */
#include "materials/kelomap.h"

#include "driver/kelo.h"
#include "driver/raycontext.h"
#include "driver/sequencedata.h"
#include "foundation/moduleinstance.h"
#include "geometry/surfaceproperties.h"
#include "host/objlightdesc.h"
#include "host/paramblock.h"
#include "host/paramblockdesc.h"
#include "host/parammap2.h"
#include "host/remapdir.h"
#include "materials/enablingdlgproc.h"
#include "materials/glossylobesampler.h"
#include "materials/kelomtl.h"
#include "materials/krendercompatibility.h"
#include "materials/mapresources.h"
#include "materials/mtlbasechunk.h"
#include "materials/tangentframe.h"
#include "sobrane/kelosequencedata.h"
#include "sobrane/qmcsampler.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using M = KeloMap;
using CoreColor = KUtils::Color;
using KUtils::Vector;

constexpr unsigned photonRay = 0x20;
// Two bits, one of which is photonRay (0x40020 = 0x40000 + 0x20). The tests ask whether either bit
// is set, so photon rays also get a lobe sample count of 0.
constexpr unsigned noLobeSamples = 0x40020;
constexpr unsigned sharpReflectionFlags = 0x8002;
// The sharp flags plus 0x1000, the same bit that glossyRefraction adds to its context afterwards.
constexpr unsigned glossyReflectionFlags = 0x9002;
constexpr unsigned refractionFlags = 0x8044;
constexpr unsigned glossyRefractionFlag = 0x1000;
// Each lobe passes its own number to the sampler; keep the two different so that reflection and
// refraction remain distinguishable there.
constexpr int glossyReflectionPattern = 2303062;
constexpr int glossyRefractionPattern = 480305;
// A filter with all three channels under this counts as black, and no ray is spawned for it.
constexpr float blackFilter = 1e-12f;
constexpr float noCaustics = 1e-6f;
constexpr double traceEnd = 1e18;

// Control IDs in the dialog resource. The arrays given to spinners hold two IDs because intParam
// and floatParam announce a count of 2 for a non-null pointer; a shorter array would be read past
// its end.
constexpr int typeRadios[] = {206, 210};
constexpr int backSideCheck[] = {270};
constexpr int fogSwatch[] = {286};
constexpr int reflectGlossyCheck[] = {403};
constexpr int reflectGlossinessSpinner[] = {407, 410};
constexpr int reflectSubdivsSpinner[] = {330, 362};
constexpr int reflectColorSwatch[] = {294};
constexpr int reflectDepthSpinner[] = {414, 416};
constexpr int fogMultiplierSpinner[] = {424, 427};
constexpr int refractGlossyCheck[] = {405};
constexpr int refractGlossinessSpinner[] = {429, 431};
constexpr int refractSubdivsSpinner[] = {340, 374};
constexpr int refractColorSwatch[] = {308};
constexpr int refractDepthSpinner[] = {435, 439};
constexpr int reflectExitSwatch[] = {316};
constexpr int refractExitSwatch[] = {320};
constexpr int reflectCutOffSpinner[] = {449, 452};
constexpr int refractCutOffSpinner[] = {455, 459};
constexpr int reflectFilterButton[] = {572};
constexpr int reflectFilterCheck[] = {576};
constexpr int refractFilterButton[] = {574};
constexpr int refractFilterCheck[] = {578};
constexpr int environmentButton[] = {581};
constexpr int environmentCheck[] = {584};

// The controls of each type's group: labels, then parameters.
constexpr int reflectLabels[] = {1051, 1050, 1060, 1046, 1048, 1047, 1049};
// KeloMapDlgProc switches these together, so a new reflection parameter that has a control belongs
// in this list as well.
constexpr ParamID reflectParams[] = {M::reflect_color, M::reflect_backSide, M::reflect_filterMap,
                                     M::reflect_filterMapOn, M::reflect_glossy, M::reflect_glossiness,
                                     M::reflect_subdivs, M::reflect_maxDepth, M::reflect_cutOff,
                                     M::reflect_exitColor};
constexpr int refractLabels[] = {1061, 1052, 1053, 1054, 1057, 1058, 1059, 1055, 1056};
// Fog sits in this group because the refraction code is what applies it.
constexpr ParamID refractParams[] = {M::refract_color, M::refract_filterMap, M::refract_filterMapOn,
                                     M::refract_glossy, M::refract_glossiness, M::refract_subdivs,
                                     M::refract_maxDepth, M::refract_cutOff, M::refract_exitColor,
                                     M::fog_color, M::fogMultiplier};

constexpr int spin = mapresources::spinText;

// A null check pointer gives a control count of 0: the parameter exists in the block but has no
// control in the dialog. The other helpers with an optional control work the same way.
ParamDef boolParam(ParamID id, const char *name, int def, const int *check = nullptr) {
  return {.ID = id, .int_name = name, .type = TYPE_BOOL, .local_name = spin, .def = {.i = def},
          .ctrl_type = TYPE_SINGLECHEKBOX, .ctrl_count = check != nullptr ? 1 : 0, .ctrl_IDs = check};
}

ParamDef intParam(ParamID id, const char *name, int def, int low, int high, const int *spinner = nullptr) {
  return {.ID = id, .int_name = name, .type = TYPE_INT, .local_name = spin, .def = {.i = def}, .has_range = true,
          .range_low = {.i = low}, .range_high = {.i = high}, .ctrl_type = TYPE_SPINNER,
          .ctrl_count = spinner != nullptr ? 2 : 0, .ctrl_IDs = spinner, .spin_scale = 1.0f};
}

// Not animatable unless flags says so. readSide relies on this when it reads glossiness and
// cut-off with a throwaway interval; making one of those animatable means passing validity_ there
// too.
ParamDef floatParam(ParamID id, const char *name, float def, float low, float high, const int *spinner = nullptr,
                    int flags = 0) {
  return {.ID = id, .int_name = name, .type = TYPE_FLOAT, .flags = flags, .local_name = spin, .def = {.f = def},
          .has_range = true, .range_low = {.f = low}, .range_high = {.f = high}, .ctrl_type = TYPE_SPINNER,
          .ctrl_count = spinner != nullptr ? 2 : 0, .ctrl_IDs = spinner};
}

// Colours are animatable throughout, which is why Update and readSide read them against validity_.
ParamDef colorParam(ParamID id, const char *name, Point3 def, const int *swatch = nullptr) {
  return {.ID = id, .int_name = name, .type = TYPE_RGBA, .flags = P_ANIMATABLE, .local_name = spin, .def = {.p = def},
          .ctrl_type = TYPE_COLORSWATCH, .ctrl_count = swatch != nullptr ? 1 : 0, .ctrl_IDs = swatch};
}

// P_OWNERS_REF leaves the map in the owner's reference slot refno, so the texture arrives through
// KeloMap::SetReference and is found in maps_.
ParamDef mapParam(ParamID id, const char *name, int refno, const int *button) {
  return {.ID = id, .int_name = name, .type = TYPE_TEXMAP, .flags = P_OWNERS_REF, .local_name = spin,
          .ctrl_type = TYPE_TEXMAPBUTTON, .ctrl_count = 1, .ctrl_IDs = button, .refno = refno};
}

// Enables the group of the map's type.
class KeloMapDlgProc : public EnablingDlgProc {
public:
  void enable(IParamMap2 *map, HWND window) const override {
    // Type 0 is reflection; every other value enables the refraction group.
    const BOOL reflects = map->GetParamBlock()->GetInt(M::type) == 0 ? TRUE : FALSE;
    for (int label : reflectLabels)
      EnableWindow(GetDlgItem(window, label), reflects);
    for (ParamID id : reflectParams)
      map->Enable(id, reflects);
    for (int label : refractLabels)
      EnableWindow(GetDlgItem(window, label), !reflects);
    for (ParamID id : refractParams)
      map->Enable(id, !reflects);
  }
};

KeloMapDlgProc keloMapDlgProc;

// Owns the parameter block description and creates the maps. The ranges and defaults below are
// what a new map starts with, and the reference numbers must agree with GetReference and
// SetReference.
class KeloMapClassDesc : public ClassDesc2 {
public:
  KeloMapClassDesc() {
    const Point3 white(1.0f, 1.0f, 1.0f), black(0.0f, 0.0f, 0.0f);
    // The parameter shadows is declared under the name "notUsed", yet Update reads it and refract
    // depends on it in shadow mode, so it can't be dropped with the entries that share its name.
    block_ = std::make_unique<ParamBlockDesc2>(
        M::blockId, "params", 0, this, P_AUTO_CONSTRUCT | P_AUTO_UI, M::blockRef, mapresources::reflectRefractDialog,
        mapresources::parametersText,
        std::initializer_list<ParamDef>{
            floatParam(M::spin, "spin", 0.1f, 0.0f, 1000.0f, nullptr, P_ANIMATABLE),
            {.ID = M::type, .int_name = "Type", .type = TYPE_INT, .local_name = spin, .has_range = true,
             .range_low = {.i = 0}, .range_high = {.i = 2}, .ctrl_type = TYPE_RADIO, .ctrl_count = 2,
             .ctrl_IDs = typeRadios},
            boolParam(M::reflect_backSide, "reflect_backSide", 0, backSideCheck),
            boolParam(M::notUsed3, "notUsed", 1),
            colorParam(M::fog_color, "fog_color", white, fogSwatch),
            boolParam(M::reflect_glossy, "reflect_glossy", 0, reflectGlossyCheck),
            boolParam(M::notUsed6, "notUsed", 0),
            floatParam(M::reflect_glossiness, "reflect_glossiness", 100.0f, 0.0f, 100000.0f, reflectGlossinessSpinner),
            intParam(M::reflect_subdivs, "reflect_subdivs", 50, 1, 1000, reflectSubdivsSpinner),
            intParam(M::notUsed9, "notUsed", 1, 1, 1000),
            intParam(M::notUsed10, "notUsed", 20, 1, 1000),
            colorParam(M::reflect_color, "reflect_color", white, reflectColorSwatch),
            intParam(M::reflect_maxDepth, "reflect_maxDepth", 5, 1, 1000, reflectDepthSpinner),
            {.ID = M::shadows, .int_name = "notUsed", .type = TYPE_BOOL, .local_name = spin, .has_range = true,
             .range_low = {.i = 0}, .range_high = {.i = 1}},
            floatParam(M::notUsed14, "notUsed", 2.0f, 0.0f, 100000.0f),
                    {.ID = M::fogMultiplier, .int_name = "fogMultiplier", .type = TYPE_FLOAT, .flags = P_ANIMATABLE,
             .local_name = spin, .def = {.f = 1.0f}, .ctrl_type = TYPE_SPINNER, .ctrl_count = 2,
             .ctrl_IDs = fogMultiplierSpinner},
            boolParam(M::refract_glossy, "refract_glossy", 0, refractGlossyCheck),
            floatParam(M::refract_glossiness, "refract_glossiness", 100.0f, 0.0f, 100000.0f, refractGlossinessSpinner),
            intParam(M::refract_subdivs, "refract_subdivs", 50, 0, 1000, refractSubdivsSpinner),
            intParam(M::notUsed19, "notUsed", 1, 0, 1000),
            colorParam(M::refract_color, "refract_color", white, refractColorSwatch),
            intParam(M::refract_maxDepth, "refract_maxDepth", 5, 1, 1000, refractDepthSpinner),
            intParam(M::notUsed22, "notUsed", 5, 1, 1000),
            colorParam(M::reflect_exitColor, "reflect_exitColor", black, reflectExitSwatch),
            colorParam(M::refract_exitColor, "refract_exitColor", black, refractExitSwatch),
            floatParam(M::reflect_cutOff, "reflect_cutOff", 0.1f, 0.0f, 1.0f, reflectCutOffSpinner),
            floatParam(M::refract_cutOff, "refract_cutOff", 0.1f, 0.0f, 1.0f, refractCutOffSpinner),
            mapParam(M::reflect_filterMap, "reflect_filterMap", M::reflectFilterRef, reflectFilterButton),
            boolParam(M::reflect_filterMapOn, "reflect_filterMapOn", 1, reflectFilterCheck),
            mapParam(M::refract_filterMap, "refract_filterMap", M::refractFilterRef, refractFilterButton),
            boolParam(M::refract_filterMapOn, "refract_filterMapOn", 1, refractFilterCheck),
            colorParam(M::notUsed31, "notUsed", white),
            intParam(M::ReflectDegrade, "ReflectDegrade", 10, 1, 1000),
            intParam(M::RefractDegrade, "RefractDegrade", 10, 1, 1000),
            floatParam(M::notUsed34, "notUsed", 0.0f, 0.0f, 0.99999f),
            floatParam(M::notUsed35, "notUsed", 0.5f, 0.0f, 1.0f),
            mapParam(M::EnvironmentMap, "EnvironmentMap", M::environmentRef, environmentButton),
            boolParam(M::EnvironmentMapOn, "EnvironmentMapOn", 1, environmentCheck),
            floatParam(M::notUsed39, "notUsed", 1.0f, 0.0f, 1e6f, nullptr, P_ANIMATABLE),
        });
    // The description keeps a plain pointer, so the dialog procedure is a namespace-level object
    // and not a local one.
    block_->dlg_proc = &keloMapDlgProc;
    compatibility_.Init(*this);
  }

  int IsPublic() override { return 1; }
  void *Create(BOOL) override { return new KeloMap(); }
  const char *ClassName() override { return "KeloMap"; }
  SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
  Class_ID ClassID() override { return KeloMapClassId; }
  const char *Category() override { return ""; }
  const char *InternalName() override { return "KeloMap"; }
  HINSTANCE HInstance() override { return moduleInstance(); }

private:
  std::unique_ptr<ParamBlockDesc2> block_;
  // Only the renderer's class; the map keeps the browser's own icon.
  class Compatibility : public KRenderCompatibility {
  public:
    bool GetCustomMtlBrowserIcon(HIMAGELIST &, int &, int &, int &) override { return false; }
  } compatibility_;
};

// Negative channels pass as black too, since the comparison has no lower bound.
bool isBlack(const CoreColor &c) { return c.r < blackFilter && c.g < blackFilter && c.b < blackFilter; }

CoreColor toCore(const ::Color &c) { return CoreColor(c.r, c.g, c.b); }

// Mirrors d about the plane whose normal is n, which must have unit length. For d = (1, 0, -1) and
// n = (0, 0, 1) the dot product is -1, so the result is (1, 0, 1).
Vector mirrored(const Vector &d, const Vector &n) { return d - n * (2.0f * (n * d)); }

// Distance from the ray's origin to its hit, so it has a meaning only once the context holds a
// hit.
float travelled(const KUtils::KeloContext &c) { return (c.hit.point - c.ray.p).length(); }

// Dereferences the sequence data unchecked; EvalColor has already turned away contexts without
// any.
const KUtils::KeloSequenceParams &settingsOf(const RayContext &rc) { return rc.getSequenceData()->params; }

AColor opaque(const CoreColor &c) { return AColor(c.r, c.g, c.b, 1.0f); }

}  // namespace

ClassDesc2 *GetKeloMapDesc() {
  // Built on the first call and shared from then on, so the block description exists once however
  // many maps there are.
  static KeloMapClassDesc desc;
  return &desc;
}

// Creates the parameter block and attaches it as reference blockRef. Update and readSide use
// pblock_ without a null check and depend on this.
KeloMap::KeloMap() { GetKeloMapDesc()->MakeAutoParamBlocks(this); }

void *KeloMap::GetInterface(ULONG id) {
  // The cast matters because the result is a void pointer: the caller will treat it as an ISubMap,
  // so it must hold the address of exactly that base.
  if (id == I_SUBMAP)
    return static_cast<ISubMap *>(&subMaps_);
  if (id == keloObjectInterfaceIdA || id == keloObjectInterfaceIdB)
    return this;
  return Texmap::GetInterface(id);
}

std::string KeloMap::SubAnimName(int i) {
  if (i == blockRef)
    return "Params";
  // The three map references are consecutive, so subtracting reflectFilterRef gives the index in
  // maps_: 0 for the reflection filter, 1 for the refraction filter, 2 for the environment.
  if (i >= reflectFilterRef && i <= environmentRef)
    return GetSubTexmapTVName(i - reflectFilterRef);
  return {};
}

RefTargetHandle KeloMap::GetReference(int i) {
  if (i == blockRef)
    return pblock_;
  if (i >= reflectFilterRef && i <= environmentRef)
    return maps_[i - reflectFilterRef];
  return nullptr;
}

// A target of the wrong type, like a null one, leaves the slot null, because the dynamic_cast
// fails to null. This is a bare store; code that changes a map goes through ReplaceReference so
// that the host's reference bookkeeping stays right.
void KeloMap::SetReference(int i, RefTargetHandle target) {
  if (i == blockRef)
    pblock_ = dynamic_cast<IParamBlock2 *>(target);
  else if (i >= reflectFilterRef && i <= environmentRef)
    maps_[i - reflectFilterRef] = dynamic_cast<Texmap *>(target);
}

void KeloMap::SetSubTexmap(int i, Texmap *map) {
  if (i >= 0 && i < 3)
    ReplaceReference(i + reflectFilterRef, map);
}

// Reacts to changes of the block and of the maps alike, since either can make the cached values
// stale.
RefResult KeloMap::NotifyRefChanged(const Interval &, RefTargetHandle target, PartID &, RefMessage message) {
  if (message != REFMSG_CHANGE)
    return REF_SUCCEED;
  validity_ = NEVER;
  // The block has a rollout map only while its panel is shown, hence the null checks before the
  // panel is touched.
  IParamMap2 *map = pblock_ != nullptr ? pblock_->GetMap() : nullptr;
  if (target != nullptr && target == pblock_ && map != nullptr) {
    map->Invalidate();
    // The type decides which controls are live, so a change to it has to re-enable the groups at
    // once; other parameters just need the redraw.
    if (pblock_->LastNotifyParamID() == type)
      keloMapDlgProc.enable(map, map->GetHWnd());
  }
  return REF_SUCCEED;
}

// Fills one Side from the block, using whichever set of parameter IDs the caller passes. It
// narrows validity_ and doesn't reset it, so Update must have set it to FOREVER first. maxDepth
// isn't read here; Update fills it in afterwards.
void KeloMap::readSide(Side &side, TimeValue t, ParamID color, ParamID exit, ParamID glossy, ParamID glossiness,
                       ParamID subdivs, ParamID cutOff, ParamID filterMap, ParamID filterMapOn) {
  ::Color c;
  // Animatable colours narrow the interval, so that an animated filter or exit colour is read
  // again at each time.
  pblock_->GetValue(color, t, c, validity_);
  side.color = toCore(c);
  pblock_->GetValue(exit, t, c, validity_);
  side.exitColor = toCore(c);
  Interval ignored = FOREVER;
  pblock_->GetValue(glossy, t, side.glossy, ignored);
  pblock_->GetValue(glossiness, t, side.glossiness, ignored);
  pblock_->GetValue(subdivs, t, side.subdivs, ignored);
  float cut = 0.0f;
  pblock_->GetValue(cutOff, t, cut, ignored);
  // Stored squared so that belowCutOff can compare squared lengths without a root: a cut-off of
  // 0.1 becomes 0.01.
  side.cutOffSqr = cut * cut;
  pblock_->GetValue(filterMapOn, t, side.filterMapOn, ignored);
  side.filterMap = maps_[filterMap == reflect_filterMap ? 0 : 1];
  // A map that is switched off isn't updated, so its animation doesn't shorten the interval
  // either.
  if (side.filterMap != nullptr && side.filterMapOn)
    side.filterMap->Update(t, validity_);
}

// Refreshes the cached members when t lies outside validity_, and otherwise leaves them alone. In
// both cases the caller's interval is cut down to the stretch over which the cache holds.
void KeloMap::Update(TimeValue t, Interval &valid) {
  if (!validity_.InInterval(t)) {
    // Starts as wide as possible; each animatable value and each active map read below then
    // narrows it. Moving this after any of those reads would lose their limits and freeze
    // animation.
    validity_ = FOREVER;
    Interval ignored = FOREVER;
    pblock_->GetValue(type, t, type_, ignored);
    pblock_->GetValue(reflect_backSide, t, backSide_, ignored);
    pblock_->GetValue(shadows, t, shadows_, ignored);
    pblock_->GetValue(EnvironmentMapOn, t, environmentOn_, ignored);
    environment_ = maps_[2];
    if (environment_ != nullptr && environmentOn_)
      environment_->Update(t, validity_);
    readSide(reflect_, t, reflect_color, reflect_exitColor, reflect_glossy, reflect_glossiness, reflect_subdivs,
             reflect_cutOff, reflect_filterMap, reflect_filterMapOn);
    readSide(refract_, t, refract_color, refract_exitColor, refract_glossy, refract_glossiness, refract_subdivs,
             refract_cutOff, refract_filterMap, refract_filterMapOn);
    pblock_->GetValue(reflect_maxDepth, t, reflect_.maxDepth, ignored);
    pblock_->GetValue(refract_maxDepth, 0, refract_.maxDepth, ignored);

    ::Color fog;
    float multiplier = 1.0f;
    pblock_->GetValue(fog_color, t, fog, validity_);
    pblock_->GetValue(fogMultiplier, t, multiplier, validity_);
    // Pure white fog absorbs nothing, so an exact comparison with 1 lets the shading code skip the
    // powers altogether.
    fogOn_ = fog.r != 1.0f || fog.g != 1.0f || fog.b != 1.0f;
    fog_ = CoreColor(1.0f, 1.0f, 1.0f);
    // The multiplier becomes an exponent, so a larger one darkens: a channel of 0.5 with
    // multiplier 2 is stored as 0.25. The clamp keeps a negative multiplier from producing fog
    // that brightens.
    if (fogOn_)
      fog_ = CoreColor(std::clamp(std::pow(fog.r, multiplier), 0.0f, 1.0f),
                   std::clamp(std::pow(fog.g, multiplier), 0.0f, 1.0f),
                   std::clamp(std::pow(fog.b, multiplier), 0.0f, 1.0f));

    const Kelo *driver = getRenderDriver();
    const KUtils::SequenceData *sequence = driver != nullptr ? driver->getSequence() : nullptr;
    // The sequence's limit replaces both depths outright, even where the map's own depth is
    // smaller. It has to come after the block's depths are read, or they would overwrite it.
    if (sequence != nullptr && sequence->params.options_limitDepth)
      reflect_.maxDepth = refract_.maxDepth = sequence->params.options_maxDepth;
  }
  valid &= validity_;
}

// Runs a full Update, so asking for the validity also moves the cached values to time t.
Interval KeloMap::Validity(TimeValue t) {
  Interval valid = FOREVER;
  Update(t, valid);
  return validity_;
}

void KeloMap::Reset() {
  validity_ = NEVER;
  GetKeloMapDesc()->Reset(this);
  // The block's reset and the map references are handled separately: each filled map slot is
  // emptied here, while the block stays attached.
  for (int i = reflectFilterRef; i <= environmentRef; ++i)
    if (GetReference(i) != nullptr)
      DeleteReference(i);
}

// An active map replaces the colour, it doesn't multiply it, and the map's alpha is dropped.
CoreColor KeloMap::filterOf(const Side &side, ShadeContext &sc) const {
  if (side.filterMap != nullptr && side.filterMapOn) {
    const AColor c = side.filterMap->EvalColor(sc);
    return CoreColor(c.r, c.g, c.b);
  }
  return side.color;
}

// fog_ is what remains after one unit of distance, so the power gives what remains after any
// distance. A channel of 0.25 leaves 0.0625 after 2 units, and distance 0 leaves the light
// unchanged.
CoreColor KeloMap::fogOver(float distance) const {
  return CoreColor(std::pow(fog_.r, distance), std::pow(fog_.g, distance), std::pow(fog_.b, distance));
}

// Must be called before the spawned context is traced, as the tracing is what can use the
// environment.
void KeloMap::overrideEnvironment(RayContext &spawned) const {
  if (environmentOn_ && environment_ != nullptr)
    spawned.setEnvironmentOverride(environment_, 0, true);
}

// Compares the squared length of the ray's weight with the squared cut-off. At 0.1, a weight of
// 0.05 in each channel gives 0.0075, under 0.01, and the ray stops; 0.06 gives 0.0108 and it goes
// on. Photon rays are exempt and end by depth alone.
bool KeloMap::belowCutOff(const RayContext &rc, const Side &side) const {
  const CoreColor &w = rc.weight;
  return !(rc.rayFlags & photonRay) && w.r * w.r + w.g * w.g + w.b * w.b < side.cutOffSqr;
}

// Alpha tells two kinds of black apart: "none" has alpha 0, while a type other than 0 or 1 gives
// black with alpha 1.
AColor KeloMap::EvalColor(ShadeContext &sc) {
  const AColor none(0.0f, 0.0f, 0.0f, 0.0f);
  // This test is what makes the static_cast below valid; a host context that isn't a ray context
  // gets the transparent result.
  if (!isRayContext(sc))
    return none;
  auto &rc = static_cast<RayContext &>(sc);
  if (rc.getSequenceData() == nullptr || !settingsOf(rc).options_reflectionRefraction)
    return none;
  // Photons stop at surfaces whose caustics setting is practically 0. Without surface properties
  // the photon carries on.
  if ((rc.rayFlags & photonRay) && rc.surfaceProperties != nullptr &&
      std::fabs(rc.surfaceProperties->generateCaustics) < noCaustics)
    return none;
  if (type_ == 0)
    return reflect(rc);
  if (type_ == 1)
    return refract(rc);
  return AColor(0.0f, 0.0f, 0.0f, 1.0f);
}

// The tests run from cheap to costly, and a context is spawned after all of them have passed. The
// exit colour is returned without the filter, unlike in refract, where it is multiplied by it.
AColor KeloMap::reflect(RayContext &rc) {
  const KUtils::KeloSequenceParams &settings = settingsOf(rc);
  if (rc.giDepth > 0 && !settings.gi_reflectCaustics)
    return AColor(0.0f, 0.0f, 0.0f, 0.0f);
  if (!backSide_ && rc.KUtils::KeloContext::backFace)
    return AColor(0.0f, 0.0f, 0.0f, 1.0f);
  if (rc.rayLevel >= reflect_.maxDepth || belowCutOff(rc, reflect_))
    return opaque(reflect_.exitColor);
  const CoreColor filter = filterOf(reflect_, rc);
  if (isBlack(filter))
    return AColor(0.0f, 0.0f, 0.0f, 1.0f);
  if (reflect_.glossy && settings.options_glossyEffects)
    return opaque(glossyReflection(rc, filter));
  // No mirror direction is computed here: the ray follows viewDir as it stands, so the caller must
  // have pointed it along the reflection. The ray differentials are still those of the incoming
  // ray, which is why they are mirrored below.
  const Vector view = KUtils::normalize(rc.viewDir);
  RayContext *spawned = rc.newSpawnContext(0, filter, sharpReflectionFlags, view);
  spawned->missFill = 0;
  overrideEnvironment(*spawned);
  const Vector &n = rc.hit.normal;
  spawned->derivatives.dDdx = mirrored(rc.derivatives.dDdx, n);
  spawned->derivatives.dDdy = mirrored(rc.derivatives.dDdy, n);
  const CoreColor traced = spawned->traceUnitDir(view, 0.0, traceEnd);
  // Every spawned context has to be released once, after its last use; the result is copied out
  // first.
  spawned->releaseContext();
  return opaque(traced * filter);
}

// Returns the lobe's total already multiplied by the filter, so reflect only adds the alpha.
CoreColor KeloMap::glossyReflection(RayContext &rc, const CoreColor &filter) {
  // The sample count is the square of the subdivisions: the default of 50 asks for 2500.
  const int count = (rc.rayFlags & noLobeSamples) || rc.passKind == 3 ? 0 : reflect_.subdivs * reflect_.subdivs;
  const Vector view = KUtils::normalize(rc.viewDir);
  RayContext *spawned = rc.newSpawnContext(2, filter, glossyReflectionFlags, view);
  spawned->derivatives.dDdx = spawned->derivatives.dDdy = Vector(0.0f, 0.0f, 0.0f);
  spawned->missFill = 0;
  spawned->filterMaps = FALSE;
  overrideEnvironment(*spawned);
  PhongLobeSampler sampler;
  sampler.init(view, reflect_.glossiness, KUtils::identityMatrix, filter, rc.hit.geomNormal, rc.hit.normal);
  CoreColor ignored;
  // The colour runSamples fills in isn't used; the lobe sampler gathers the light itself in total.
  rc.getSequenceData()->qmcSampler->runSamples(ignored, &sampler, rc, spawned, count, glossyReflectionPattern);
  spawned->releaseContext();
  return sampler.total * filter;
}

// In shadow mode nothing is traced and the filter itself is the answer. Otherwise the filter is
// applied here, once, to whatever refractionColor returns, so that method must not multiply its
// result by it.
AColor KeloMap::refract(RayContext &rc) {
  if (rc.giDepth > 0 && !settingsOf(rc).gi_refractCaustics)
    return AColor(0.0f, 0.0f, 0.0f, 0.0f);
  const CoreColor filter = filterOf(refract_, rc);
  if (rc.mode == SCMODE_SHADOW) {
    if (!shadows_)
      return AColor(0.0f, 0.0f, 0.0f, 0.0f);
    // A shadow ray at a back face has just crossed the inside of the object, so the distance it
    // travelled is dimmed by the fog. With fog 0.25 and 1 unit of travel, a white filter lets 0.25
    // through.
    return opaque(fogOn_ && rc.KUtils::KeloContext::backFace ? filter * fogOver(travelled(rc)) : filter);
  }
  if (isBlack(filter))
    return AColor(0.0f, 0.0f, 0.0f, 1.0f);
  return opaque(refractionColor(rc, filter) * filter);
}

// Gives the refracted light before the filter. Both ways out after the spawn release the context,
// and any new return has to do so too.
CoreColor KeloMap::refractionColor(RayContext &rc, const CoreColor &filter) {
  if (rc.rayLevel >= refract_.maxDepth || belowCutOff(rc, refract_))
    return refract_.exitColor;
  CoreColor weight = filter;
  // A photon carries its energy forward, so the fog for the stretch it has just crossed must go
  // into the weight before the next ray is spawned.
  if ((rc.rayFlags & photonRay) && fogOn_ && rc.ShadeContext::backFace)
    weight = weight * fogOver(travelled(rc));
  const Vector view = KUtils::normalize(rc.viewDir);
  RayContext *spawned = rc.newSpawnContext(2, weight, refractionFlags, view);
  overrideEnvironment(*spawned);
  if (refract_.glossy && settingsOf(rc).options_glossyEffects) {
    const CoreColor c = glossyRefraction(rc, *spawned, weight);
    spawned->releaseContext();
    return c;
  }
  CoreColor result = spawned->traceUnitDir(view, 0.0, traceEnd);
  // On entering the object, the traced ray's own length is the path through the fog. A miss has no
  // hit point to measure to, so it is left undimmed.
  if (spawned->hitFound && fogOn_ && !rc.ShadeContext::backFace)
    result = result * fogOver(travelled(*spawned));
  spawned->releaseContext();
  return result;
}

// Adds two parts: the lights seen directly through the surface, and the lobe traced by the
// sampler. The caller spawns and releases the context.
CoreColor KeloMap::glossyRefraction(RayContext &rc, RayContext &spawned, const CoreColor &filter) {
  spawned.rayFlags |= glossyRefractionFlag;
  // Undoes the context's normal flip, so the lobe is built on the unflipped normals.
  const float sign = rc.flippedNormal ? -1.0f : 1.0f;
  const Vector n = rc.hit.normal * sign;
  Vector ng = rc.hit.geomNormal * sign;
  const float g = refract_.glossiness;
  const Vector view = KUtils::normalize(rc.viewDir);
  CoreColor light(0.0f, 0.0f, 0.0f);
  // Direct light is gathered at back faces, where the ray leaves the object and a lamp may lie
  // close to its direction.
  if (rc.ShadeContext::backFace && rc.nLights > 0) {
    Point3 hostNormal = rc.VectorFrom(Point3(n.x, n.y, n.z), REF_WORLD);
    for (int i = 0; i < rc.nLights; ++i) {
      LightDesc *desc = rc.Light(i);
      ::Color colour;
      Point3 dir;
      float dotNL = 0.0f, diffuseCoef = 0.0f;
      // Written as a negated comparison so that a dotNL that isn't a number is skipped along with
      // zero and negative ones.
      if (desc == nullptr || !desc->Illuminate(rc, hostNormal, colour, dir, dotNL, diffuseCoef) || !(dotNL > 0.0f))
        continue;
      // Lights answer in the host's shading space, while view is in world space, so the direction
      // is converted before the dot product.
      const Point3 w = rc.VectorTo(dir, REF_WORLD);
      const float c = view * Vector(w.x, w.y, w.z);
      if (c > 0.0f)
        light += toCore(colour) * (g * std::pow(c, g));
    }
  }
  const int count = (rc.rayFlags & noLobeSamples) || rc.passKind == 3 ? 0 : refract_.subdivs * refract_.subdivs;
  RefractionLobeSampler sampler;
  sampler.exponent = g;
  sampler.filter = filter;
  // The sampler adds to total, so it has to start at black.
  sampler.total = CoreColor(0.0f, 0.0f, 0.0f);
  sampler.axis = view;
  tangentFrame(view, sampler.tangentU, sampler.tangentV);
  tangentFrame(n, sampler.normalFrame[0], sampler.normalFrame[1]);
  sampler.normalFrame[2] = n;
  // The geometric normal turns over once for total internal reflection and once for a back face.
  // When both hold the two turns cancel, so these tests must stay independent and not become an
  // else-if.
  if (rc.totalInternalReflection)
    ng = -ng;
  if (rc.KUtils::KeloContext::backFace)
    ng = -ng;
  sampler.geomNormal = ng;
  CoreColor ignored;
  rc.getSequenceData()->qmcSampler->runSamples(ignored, &sampler, rc, &spawned, count, glossyRefractionPattern);
  return light + sampler.total;
}

ParamDlg *KeloMap::CreateParamDlg(HWND hwMtlEdit, IMtlParams *imp) {
  return GetKeloMapDesc()->CreateParamDlgs(hwMtlEdit, imp, this);
}

// Save and Load must use the same chunk ID, or the saved base data wouldn't be found again.
IOResult KeloMap::Save(ISave *isave) { return saveMtlBaseChunk(*this, isave, baseChunk); }

IOResult KeloMap::Load(ILoad *iload) { return loadMtlBaseChunk(*this, iload, baseChunk); }

ReferenceTarget *KeloMap::Clone(RemapDir &remap) {
  // The new map already has a block of its own from the constructor; replacing reference blockRef
  // swaps it for the clone of this map's block.
  auto *copy = new KeloMap();
  copy->SetName(GetName());
  BaseClone(this, copy, remap);
  copy->ReplaceReference(blockRef, remap.CloneRef(pblock_));
  // Going through the remap directory lets a texture used in several slots be cloned once and stay
  // shared in the copy. Empty slots are passed on as null.
  for (int i = reflectFilterRef; i <= environmentRef; ++i)
    copy->ReplaceReference(i, remap.CloneRef(GetReference(i)));
  return copy;
}
