/*
 * A material that wraps a base material and adds global illumination, caustics and matte settings
 * to it. The class descriptor defines the parameter block, Update flattens that block into
 * properties_ and narrows validity_ to the time span for which the values hold, and Shade hands
 * properties_ to the ray context before it delegates to the base. Shade does not refresh anything
 * itself, so Update must have run for the current time first. Changes to the block or the base
 * only set validity_ to NEVER, and the next Update does the work. Without a base, shading does
 * nothing and the other queries answer with defaults.
 */
#include "materials/kelomtlwrapper.h"

#include "driver/raycontext.h"
#include "foundation/moduleinstance.h"
#include "host/paramblock.h"
#include "host/paramblockdesc.h"
#include "host/parammap2.h"
#include "host/remapdir.h"
#include "materials/enablingdlgproc.h"
#include "materials/kelomtl.h"
#include "materials/krendercompatibility.h"
#include "materials/mapresources.h"
#include "materials/mtlbasechunk.h"
#include "sobrane/shadefragment.h"

#include <memory>

namespace {

using W = KeloMtlWrapper;

// The parameter definitions keep pointers to these arrays, so they need static storage. An array's
// length must match the ctrl_count given with it: one control for check boxes, swatches and the
// material button, two for spinners.
constexpr int baseMtlButton[] = {910};
constexpr int generateGICheck[] = {911};
constexpr int generateGIMultSpinner[] = {913, 915};
constexpr int receiveGICheck[] = {912};
constexpr int receiveGIMultSpinner[] = {914, 916};
constexpr int generateCausticsCheck[] = {917};
constexpr int receiveCausticsCheck[] = {932};
constexpr int causticsMultSpinner[] = {933, 934};
constexpr int matteSurfaceCheck[] = {919};
constexpr int alphaContributionSpinner[] = {918, 920};
constexpr int matteShadowsCheck[] = {921};
constexpr int affectAlphaCheck[] = {922};
constexpr int shadowColorSwatch[] = {923};
constexpr int shadowBrightnessSpinner[] = {924, 925};
constexpr int reflectionAmountSpinner[] = {926, 927};
constexpr int refractionAmountSpinner[] = {928, 929};
constexpr int giAmountSpinner[] = {930, 931};
constexpr int noGIOnOtherMattesCheck[] = {940};
constexpr int giSurfaceIDSpinner[] = {941, 942};

// The matte amounts' labels, enabled with the matte parameters.
constexpr int matteLabels[] = {935, 936, 937, 938, 939};
// The dialog code walks every id from first to last, so a parameter whose id is placed between
// these two is enabled and disabled with the matte group.
constexpr ParamID firstMatteParam = W::matte_shadows, lastMatteParam = W::matte_noGIOnOtherMattes;

// The definition of an on/off parameter. It sets no P_ANIMATABLE flag, and check must point to a
// single control id.
ParamDef boolParam(ParamID id, const char *name, int def, const int *check) {
  return {.ID = id, .int_name = name, .type = TYPE_BOOL, .local_name = mapresources::wrapperText(id),
          .def = {.i = def}, .ctrl_type = TYPE_SINGLECHEKBOX, .ctrl_count = 1, .ctrl_IDs = check};
}

// The definition of an animatable number limited to low..high. It reads two ids from spinner, so a
// one-element array would be overrun.
ParamDef floatParam(ParamID id, const char *name, float def, float low, float high, const int *spinner) {
  return {.ID = id, .int_name = name, .type = TYPE_FLOAT, .flags = P_ANIMATABLE,
          .local_name = mapresources::wrapperText(id), .def = {.f = def}, .has_range = true,
          .range_low = {.f = low}, .range_high = {.f = high}, .ctrl_type = TYPE_SPINNER, .ctrl_count = 2,
          .ctrl_IDs = spinner, .spin_scale = 0.1f};
}

// Enables the matte controls while "matteSurface" is on.
class WrapperDlgProc : public EnablingDlgProc {
public:
  // Runs on the current value of the switch, so it can be called at any time to bring the dialog
  // into line. The labels are plain windows and not parameters, so the map cannot enable them and
  // they are handled one by one.
  void enable(IParamMap2 *map, HWND window) const override {
    const BOOL on = map->GetParamBlock()->GetInt(W::matteSurface) ? TRUE : FALSE;
    for (ParamID id = firstMatteParam; id <= lastMatteParam; ++id)
      map->Enable(id, on);
    for (int label : matteLabels)
      EnableWindow(GetDlgItem(window, label), on);
  }
};

// One instance serves every wrapper's dialog. That works because it holds no state: the map and
// window come in with each call.
WrapperDlgProc wrapperDlgProc;

// Describes the wrapper to the host and owns its parameter layout. Its single instance lives in
// GetKeloMtlWrapperDesc.
class KeloMtlWrapperClassDesc : public ClassDesc2 {
public:
  KeloMtlWrapperClassDesc() {
    using namespace mapresources;
    // P_AUTO_CONSTRUCT is what lets MakeAutoParamBlocks build a block for each new wrapper and
    // attach it at blockRef. The base material is flagged P_OWNERS_REF with its own refno, so the
    // wrapper holds that reference and the block only refers to it.
    block_ = std::make_unique<ParamBlockDesc2>(
        W::blockId, "KeloMtlWrapper parameters", wrapperTitleText, this, P_AUTO_CONSTRUCT | P_AUTO_UI, W::blockRef,
        wrapperDialog, wrapperTitleText,
        std::initializer_list<ParamDef>{
            {.ID = W::baseMtl, .int_name = "baseMtl", .type = TYPE_MTL, .flags = P_OWNERS_REF,
             .local_name = wrapperText(W::baseMtl), .ctrl_type = TYPE_MTLBUTTON, .ctrl_count = 1,
             .ctrl_IDs = baseMtlButton, .refno = W::baseRef},
            boolParam(W::generateGI, "generateGI", 1, generateGICheck),
            floatParam(W::generateGIMult, "generateGIMult", 1.0f, 0.0f, 1e6f, generateGIMultSpinner),
            boolParam(W::receiveGI, "receiveGI", 1, receiveGICheck),
            floatParam(W::receiveGIMult, "receiveGIMult", 1.0f, 0.0f, 1e6f, receiveGIMultSpinner),
            boolParam(W::generateCaustics, "generateCaustics", 1, generateCausticsCheck),
            boolParam(W::receiveCaustics, "receiveCaustics", 1, receiveCausticsCheck),
            floatParam(W::causticsMult, "causticsMult", 1.0f, 0.0f, 1e6f, causticsMultSpinner),
            boolParam(W::matteSurface, "matteSurface", 0, matteSurfaceCheck),
            floatParam(W::alphaContribution, "alphaContribution", 1.0f, -1.0f, 1.0f, alphaContributionSpinner),
            boolParam(W::matte_shadows, "matte_shadows", 0, matteShadowsCheck),
            boolParam(W::matte_shadowsAffectAlpha, "matte_shadowsAffectAlpha", 0, affectAlphaCheck),
            {.ID = W::matte_shadowColor, .int_name = "matte_shadowColor", .type = TYPE_RGBA, .flags = P_ANIMATABLE,
             .local_name = wrapperText(W::matte_shadowColor), .def = {.p = Point3(0.0f, 0.0f, 0.0f)},
             .ctrl_type = TYPE_COLORSWATCH, .ctrl_count = 1, .ctrl_IDs = shadowColorSwatch},
            floatParam(W::matte_shadowBrightness, "matte_shadowBrightness", 1.0f, 0.0f, 1.0f, shadowBrightnessSpinner),
            floatParam(W::matte_reflectionMultiplier, "matte_reflectionMultiplier", 1.0f, 0.0f, 1.0f,
                       reflectionAmountSpinner),
            floatParam(W::matte_refractionMultiplier, "matte_refractionMultiplier", 1.0f, 0.0f, 1.0f,
                       refractionAmountSpinner),
            floatParam(W::matte_giMultiplier, "matte_giMultiplier", 1.0f, 0.0f, 1.0f, giAmountSpinner),
            boolParam(W::matte_noGIOnOtherMattes, "matte_noGIOnOtherMattes", 1, noGIOnOtherMattesCheck),
            {.ID = W::matte_giSurfaceID, .int_name = "matte_giSurfaceID", .type = TYPE_INT,
             .local_name = wrapperText(W::matte_giSurfaceID), .ctrl_type = TYPE_SPINNER, .ctrl_count = 2,
             .ctrl_IDs = giSurfaceIDSpinner, .spin_scale = 1.0f},
        });
    // The same object that NotifyRefChanged calls, so both routes apply the same enabling rule.
    block_->dlg_proc = &wrapperDlgProc;
    compatibility_.Init(*this);
  }

  int IsPublic() override { return 1; }
  void *Create(BOOL) override { return new KeloMtlWrapper(); }
  const char *ClassName() override { return "KeloMtlWrapper"; }
  SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }
  Class_ID ClassID() override { return KeloMtlWrapperClassId; }
  const char *Category() override { return ""; }
  const char *InternalName() override { return "KeloMtlWrapper"; }
  HINSTANCE HInstance() override { return moduleInstance(); }

private:
  // Owned here, so the layout lives as long as the descriptor.
  std::unique_ptr<ParamBlockDesc2> block_;
  KRenderCompatibility compatibility_;
};

// Ray flags under which a camera hit is not the image's own view of the surface.
constexpr unsigned photonOrLightRay = 0x40020;

}  // namespace

// The descriptor is built on the first call and every later call returns the same object, so its
// address can be kept and compared.
ClassDesc2 *GetKeloMtlWrapperDesc() {
  static KeloMtlWrapperClassDesc desc;
  return &desc;
}

KeloMtlWrapper::KeloMtlWrapper() {
  // Atmospherics stay as the object asks; the wrapper has no say in them.
  properties_.renderFlag = 1;
  properties_.visibleToGI = 1;
  // Creates the block and attaches it as reference blockRef, which sets pblock_. SetSubMtl and
  // Update use pblock_ without a null test and so depend on this call.
  GetKeloMtlWrapperDesc()->MakeAutoParamBlocks(this);
}

void *KeloMtlWrapper::GetInterface(ULONG id) {
  // The cast to ISubMap comes before the conversion to void*, because the caller turns the void*
  // straight back into an ISubMap pointer.
  if (id == I_SUBMAP)
    return static_cast<ISubMap *>(&subMaps_);
  if (id == keloObjectInterfaceIdA || id == keloObjectInterfaceIdB)
    return this;
  return Mtl::GetInterface(id);
}

std::string KeloMtlWrapper::SubAnimName(int i) {
  switch (i) {
  case blockRef:
    return "KeloMtlWrapper parameters";
  case baseRef:
    return "BaseMtl";
  default:
    return {};
  }
}

RefTargetHandle KeloMtlWrapper::GetReference(int i) {
  switch (i) {
  case blockRef:
    return pblock_;
  case baseRef:
    return base_;
  default:
    return nullptr;
  }
}

// Only stores the pointer; the bookkeeping of references belongs to ReplaceReference, which ends
// up here. A null target, or one of the wrong type, leaves the member null.
void KeloMtlWrapper::SetReference(int i, RefTargetHandle target) {
  if (i == blockRef)
    pblock_ = dynamic_cast<IParamBlock2 *>(target);
  else if (i == baseRef)
    base_ = dynamic_cast<Mtl *>(target);
}

// Slot 0 is the only one, and other indices are ignored. Besides swapping the reference, it
// redraws the button if a dialog is open and expires the cached properties, which hold a pointer
// to the old base.
void KeloMtlWrapper::SetSubMtl(int i, Mtl *mtl) {
  if (i != 0)
    return;
  ReplaceReference(baseRef, mtl);
  if (pblock_->GetMap() != nullptr)
    pblock_->GetMap()->Invalidate(baseMtl);
  validity_ = NEVER;
}

RefResult KeloMtlWrapper::NotifyRefChanged(const Interval &, RefTargetHandle target, PartID &, RefMessage message) {
  if (message != REFMSG_CHANGE)
    return REF_SUCCEED;
  // Expires the cache for a change in the base as well as in the block, since baseRequirements_
  // and validity_ depend on both.
  validity_ = NEVER;
  IParamMap2 *map = pblock_ != nullptr ? pblock_->GetMap() : nullptr;
  // Only a change in the block itself has a parameter id to look up, and there is a map only while
  // the dialog is shown.
  if (target != nullptr && target == pblock_ && map != nullptr) {
    const ParamID changed = pblock_->LastNotifyParamID();
    map->Invalidate(changed);
    // Toggling the switch must take effect on the dependent controls at once, not when the dialog
    // is next opened.
    if (changed == matteSurface)
      wrapperDlgProc.enable(map, map->GetHWnd());
  }
  return REF_SUCCEED;
}

// Recomputes only when t lies outside validity_. That interval starts as FOREVER and each read can
// only shrink it: if the base holds for 0..100 and one animated value for 40..60, the result is
// 40..60, so a call at 50 reuses the cache and one at 70 rebuilds it.
void KeloMtlWrapper::Update(TimeValue t, Interval &valid) {
  if (!validity_.InInterval(t)) {
    validity_ = FOREVER;
    baseRequirements_ = 0;
    if (base_ != nullptr) {
      // The base is updated before it is asked for its requirements, as these may depend on its
      // values at t.
      base_->Update(t, validity_);
      baseRequirements_ = base_->Requirements(-1);
    }
    int on = 0;
    float value = 0.0f;
    KUtils::SurfaceProperties &p = properties_;
    // Multiplier and switch are both read even when the switch is off, so the interval covers
    // both. The core gets one number: a multiplier of 2.5 with the switch off is stored as 0.
    pblock_->GetValue(generateGIMult, t, value, validity_);
    pblock_->GetValue(generateGI, t, on, validity_);
    p.generateGIMult = on ? value : 0.0f;
    pblock_->GetValue(receiveGIMult, t, value, validity_);
    pblock_->GetValue(receiveGI, t, on, validity_);
    p.receiveGIMult = on ? value : 0.0f;
    // Generating caustics has no multiplier of its own and becomes 1 or 0. The caustics multiplier
    // below goes with the receiving switch.
    pblock_->GetValue(generateCaustics, t, on, validity_);
    p.generateCaustics = on ? 1.0f : 0.0f;
    pblock_->GetValue(causticsMult, t, value, validity_);
    pblock_->GetValue(receiveCaustics, t, on, validity_);
    p.causticsMult = on ? value : 0.0f;
    // The matte values are animatable too, so they narrow the interval like the rest.
    pblock_->GetValue(matteSurface, t, p.matteSurface, validity_);
    pblock_->GetValue(alphaContribution, t, p.alphaContribution, validity_);
    pblock_->GetValue(matte_shadows, t, p.matteShadows, validity_);
    pblock_->GetValue(matte_shadowsAffectAlpha, t, p.matteShadowsAffectAlpha, validity_);
    Color shadow;
    pblock_->GetValue(matte_shadowColor, t, shadow, validity_);
    p.matteShadowColor = KUtils::Color(shadow.r, shadow.g, shadow.b);
    pblock_->GetValue(matte_shadowBrightness, t, p.matteShadowBrightness, validity_);
    pblock_->GetValue(matte_reflectionMultiplier, t, p.matteReflectionMultiplier, validity_);
    pblock_->GetValue(matte_refractionMultiplier, t, p.matteRefractionMultiplier, validity_);
    pblock_->GetValue(matte_giMultiplier, t, p.matteGIMultiplier, validity_);
    pblock_->GetValue(matte_noGIOnOtherMattes, t, p.matteNoGIOnOtherMattes, validity_);
    pblock_->GetValue(matte_giSurfaceID, t, p.giSurfaceID, validity_);
    p.visibleToGI = 1;
    // A plain pointer to the base; the reference itself is held through base_.
    p.material = base_;
  }
  // Outside the condition, because the caller's interval must be narrowed even when the cache was
  // still good.
  valid &= validity_;
}

// Not a pure query: asking about a time outside the cached interval rebuilds properties_ for that
// time.
Interval KeloMtlWrapper::Validity(TimeValue t) {
  Interval valid = FOREVER;
  Update(t, valid);
  return validity_;
}

void KeloMtlWrapper::Reset() {
  validity_ = NEVER;
  // Restores the block's parameters, while the base is a reference of the wrapper and is dropped
  // separately below.
  GetKeloMtlWrapperDesc()->Reset(this);
  if (base_ != nullptr)
    DeleteReference(baseRef);
}

// Claims transparency whatever the base says. Shade therefore tests baseRequirements_, the base's
// own answer stored by Update, because this result could never show that the base is opaque.
ULONG KeloMtlWrapper::Requirements(int) {
  return (base_ != nullptr ? base_->Requirements(-1) : 0) | MTLREQ_TRANSP;
}

ParamDlg *KeloMtlWrapper::CreateParamDlg(HWND hwMtlEdit, IMtlParams *imp) {
  return GetKeloMtlWrapperDesc()->CreateParamDlgs(hwMtlEdit, imp, this);
}

// Tries the special cases in order: a matte seen from another matte, the shadow of an opaque base,
// and a matte seen directly by the camera. Anything else goes to the base unchanged. Contexts that
// are not ray contexts are left untouched, since the cast below would be invalid for them.
void KeloMtlWrapper::Shade(ShadeContext &sc) {
  if (base_ == nullptr || !isRayContext(sc))
    return;
  auto &rc = static_cast<RayContext &>(sc);
  // The context gets a pointer to the member and not a copy. It is set before the early returns,
  // so a ray spawned from this hit can find these properties through its parent, as the test below
  // does.
  rc.surfaceProperties = &properties_;
  const KUtils::KeloContext *parent = rc.parent;
  const bool parentMatte = parent != nullptr && parent->surfaceProperties != nullptr &&
                           parent->surfaceProperties->matteSurface != 0;
  const bool matte = properties_.matteSurface != 0;
  // All three conditions are needed: the ray comes from a matte, hits a matte, and this one has
  // the option on. Host outputs and core results are both cleared, so neither side sees any
  // contribution.
  if (parentMatte && matte && properties_.matteNoGIOnOtherMattes != 0) {
    sc.out.c = Color(0.0f, 0.0f, 0.0f);
    sc.out.t = Color(0.0f, 0.0f, 0.0f);
    const KUtils::Color black(0.0f, 0.0f, 0.0f);
    rc.resultColor = rc.resultTransparency = rc.resultAlpha = rc.resultAlphaTransparency = black;
    if (rc.channels != nullptr)
      rc.channels->setNoAtmosphere(1);
    rc.contextFlags |= RayContext::nativeShading;
    return;
  }
  // A base without transparency blocks all light, so a transmission of zero is written without the
  // cost of shading it.
  if (sc.mode == SCMODE_SHADOW && !(baseRequirements_ & MTLREQ_TRANSP)) {
    sc.out.c = Color(0.0f, 0.0f, 0.0f);
    sc.out.t = Color(0.0f, 0.0f, 0.0f);
    return;
  }
  // Photon and light rays can carry the camera flag too, so they are excluded explicitly.
  const bool cameraHit = (rc.rayFlags & KUtils::rayFlagCamera) && !(rc.rayFlags & photonOrLightRay);
  if (cameraHit && matte && sc.mode == SCMODE_NORMAL) {
    // The base is run in shadow mode for this one call. The mode must be put back because the
    // caller goes on using the same context; setting it to normal is right since the condition let
    // only normal mode in.
    sc.mode = SCMODE_SHADOW;
    base_->Shade(sc);
    sc.mode = SCMODE_NORMAL;
    return;
  }
  base_->Shade(sc);
}

// This and the getters that follow pass the side and sub-material number on unchanged. None of the
// wrapper's own parameters affects the answer.
Color KeloMtlWrapper::GetAmbient(int mtlNum, BOOL backFace) {
  return base_ != nullptr ? base_->GetAmbient(mtlNum, backFace) : Color();
}

Color KeloMtlWrapper::GetDiffuse(int mtlNum, BOOL backFace) {
  return base_ != nullptr ? base_->GetDiffuse(mtlNum, backFace) : Color();
}

Color KeloMtlWrapper::GetSpecular(int mtlNum, BOOL backFace) {
  return base_ != nullptr ? base_->GetSpecular(mtlNum, backFace) : Color();
}

float KeloMtlWrapper::GetShininess(int mtlNum, BOOL backFace) {
  return base_ != nullptr ? base_->GetShininess(mtlNum, backFace) : 0.0f;
}

float KeloMtlWrapper::GetShinStr(int mtlNum, BOOL backFace) {
  return base_ != nullptr ? base_->GetShinStr(mtlNum, backFace) : 0.0f;
}

float KeloMtlWrapper::GetXParency(int mtlNum, BOOL backFace) {
  return base_ != nullptr ? base_->GetXParency(mtlNum, backFace) : 0.0f;
}

Color KeloMtlWrapper::GetSelfIllumColor(int mtlNum, BOOL backFace) {
  return base_ != nullptr ? base_->GetSelfIllumColor(mtlNum, backFace) : Color();
}

float KeloMtlWrapper::GetSelfIllum(int mtlNum, BOOL backFace) {
  return base_ != nullptr ? base_->GetSelfIllum(mtlNum, backFace) : 0.0f;
}

BOOL KeloMtlWrapper::GetSelfIllumColorOn(int mtlNum, BOOL backFace) {
  return base_ != nullptr ? base_->GetSelfIllumColorOn(mtlNum, backFace) : FALSE;
}

float KeloMtlWrapper::WireSize(int mtlNum, BOOL backFace) {
  return base_ != nullptr ? base_->WireSize(mtlNum, backFace) : 0.0f;
}

float KeloMtlWrapper::EvalDisplacement(ShadeContext &sc) {
  return base_ != nullptr ? base_->EvalDisplacement(sc) : 0.0f;
}

// The wrapper's parameters play no part in displacement, so validity_ is left out and the interval
// is the base's alone, or FOREVER without a base.
Interval KeloMtlWrapper::DisplacementValidity(TimeValue t) {
  Interval valid = FOREVER;
  if (base_ != nullptr)
    valid &= base_->DisplacementValidity(t);
  return valid;
}

// Save and Load must use the same chunk id, or files written by one could not be read by the
// other.
IOResult KeloMtlWrapper::Save(ISave *isave) { return saveMtlBaseChunk(*this, isave, baseChunk); }

IOResult KeloMtlWrapper::Load(ILoad *iload) { return loadMtlBaseChunk(*this, iload, baseChunk); }

ReferenceTarget *KeloMtlWrapper::Clone(RemapDir &remap) {
  auto *copy = new KeloMtlWrapper();
  copy->SetName(GetName());
  BaseClone(this, copy, remap);
  // The constructor has already given the copy a default block, which is replaced here by a clone
  // of this one's. Going through remap lets objects cloned in the same operation keep sharing one
  // copy of the base.
  copy->ReplaceReference(blockRef, remap.CloneRef(pblock_));
  copy->ReplaceReference(baseRef, remap.CloneRef(base_));
  return copy;
}
