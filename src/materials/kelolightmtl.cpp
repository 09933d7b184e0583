/*
 * Gives a surface a light colour and a transparency by filling a sampler object for each hit.
 * Update caches the parameters and refreshes the maps that are switched on, and getBSDF combines
 * both into the sampler. Samplers are recycled through one free list per render thread:
 * renderBegin makes the lists, getBSDF takes from them, releaseBSDF puts back and renderEnd
 * deletes what they hold. The lists have no lock, so no two threads may use the same thread index
 * at once. The version read from a scene also matters while rendering, since it selects the scale
 * of the multiplier.
 */
#include "materials/kelolightmtl.h"

#include "driver/raycontext.h"
#include "foundation/moduleinstance.h"
#include "geometry/corerecords.h"
#include "host/iload.h"
#include "host/isave.h"
#include "host/paramblock.h"
#include "host/paramblockdesc.h"
#include "host/parammap2.h"
#include "host/remapdir.h"
#include "materials/kelomtl.h"
#include "materials/krendercompatibility.h"
#include "materials/mapresources.h"
#include "sobrane/kelosequencedata.h"

#include <algorithm>
#include <memory>

namespace {

using CoreColor = KUtils::Color;
using P = KeloLightMtl;

constexpr int colorSwatch[] = {1463};
constexpr int multiplierSpinner[] = {1464, 1465};
constexpr int colorMapButton[] = {1466};
constexpr int colorMapCheck[] = {1467};
constexpr int twoSidedCheck[] = {1130};
constexpr int opacityMapButton[] = {1471};
constexpr int opacityMapCheck[] = {1472};

class KeloLightMtlClassDesc : public ClassDesc2 {
public:
  KeloLightMtlClassDesc() {
    using namespace mapresources;
    // The two maps carry P_OWNERS_REF, so the material holds them as its own references under the
    // given refno and the block reaches them through it. That is why SetReference has cases for
    // them.
    block_ = std::make_unique<ParamBlockDesc2>(
        P::blockId, "params", lightMtlParamsText, this, P_AUTO_CONSTRUCT | P_AUTO_UI, P::blockRef, lightMtlDialog,
        lightMtlParamsText,
        std::initializer_list<ParamDef>{
            {.ID = P::color, .int_name = "color", .type = TYPE_RGBA, .flags = P_ANIMATABLE, .local_name = colorText,
             .def = {.p = Point3(1.0f, 1.0f, 1.0f)}, .ctrl_type = TYPE_COLORSWATCH, .ctrl_count = 1,
             .ctrl_IDs = colorSwatch},
            {.ID = P::multiplier, .int_name = "multiplier", .type = TYPE_FLOAT, .flags = P_ANIMATABLE,
             .local_name = lightMtlMultiplierText, .def = {.f = 1.0f}, .has_range = true, .range_low = {.f = 0.0f},
             .range_high = {.f = 1e9f}, .ctrl_type = TYPE_SPINNER, .ctrl_count = 2, .ctrl_IDs = multiplierSpinner,
             .spin_scale = 0.1f},
            {.ID = P::texmap, .int_name = "texmap", .type = TYPE_TEXMAP, .flags = P_OWNERS_REF,
             .local_name = lightMtlTexmapText, .ctrl_type = TYPE_TEXMAPBUTTON, .ctrl_count = 1,
             .ctrl_IDs = colorMapButton, .refno = P::colorMapRef},
            {.ID = P::texmapOnParam, .int_name = "texmap_on", .type = TYPE_BOOL, .local_name = lightMtlTexmapOnText,
             .def = {.i = 1}, .ctrl_type = TYPE_SINGLECHEKBOX, .ctrl_count = 1, .ctrl_IDs = colorMapCheck},
            {.ID = P::twoSidedParam, .int_name = "twoSided", .type = TYPE_BOOL, .local_name = lightMtlTwoSidedText,
             .def = {.i = 0}, .ctrl_type = TYPE_SINGLECHEKBOX, .ctrl_count = 1, .ctrl_IDs = twoSidedCheck},
            {.ID = P::opacityTexmap, .int_name = "opacity_texmap", .type = TYPE_TEXMAP, .flags = P_OWNERS_REF,
             .local_name = lightMtlOpacityTexmapText, .ctrl_type = TYPE_TEXMAPBUTTON, .ctrl_count = 1,
             .ctrl_IDs = opacityMapButton, .refno = P::opacityMapRef},
            {.ID = P::opacityTexmapOnParam, .int_name = "opacity_texmap_on", .type = TYPE_BOOL,
             .local_name = lightMtlOpacityTexmapOnText, .def = {.i = 1}, .ctrl_type = TYPE_SINGLECHEKBOX,
             .ctrl_count = 1, .ctrl_IDs = opacityMapCheck},
        });
    compatibility_.Init(*this);
  }

  int IsPublic() override { return 1; }
  void *Create(BOOL) override { return new KeloLightMtl(); }
  const char *ClassName() override { return "KeloLightMtl"; }
  SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }
  Class_ID ClassID() override { return KeloLightMtlClassId; }
  const char *Category() override { return "Kelo"; }
  const char *InternalName() override { return "KeloLightMtl"; }
  HINSTANCE HInstance() override { return moduleInstance(); }

private:
  std::unique_ptr<ParamBlockDesc2> block_;
  KRenderCompatibility compatibility_;
};

// The map's colour at the context, exceptions taken as no map.
bool evalMap(Texmap *map, ShadeContext &sc, AColor &value) {
  // An exception must not leave getBSDF, because the sampler already taken from the free list
  // would be lost. On false, value is unchanged, and the caller goes on as if no map were set.
  try {
    value = map->EvalColor(sc);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

ClassDesc2 *GetKeloLightMtlDesc() {
  static KeloLightMtlClassDesc desc;
  return &desc;
}

KeloLightMtl::KeloLightMtl() { GetKeloLightMtlDesc()->MakeAutoParamBlocks(this); }

// Covers a material that is destroyed without a renderEnd after its last renderBegin.
KeloLightMtl::~KeloLightMtl() {
  freePools();
  renderChannels_.freeMem();
}

void *KeloLightMtl::GetInterface(ULONG id) {
  if (id == I_SUBMAP)
    return static_cast<ISubMap *>(&subMap_);
  if (id == keloObjectInterfaceIdA || id == keloObjectInterfaceIdB)
    return this;
  // The pointer travels as void *, so it has to be converted to the base first; that base may lie
  // at another address than the material.
  if (id == KUtils::KRenderMtlInterfaceId)
    return static_cast<KUtils::KRenderMtl *>(this);
  return Mtl::GetInterface(id);
}

std::string KeloLightMtl::SubAnimName(int i) {
  switch (i) {
  case blockRef:
    return "Light mtl parameters";
  case colorMapRef:
    return "Color map";
  case opacityMapRef:
    return "Opacity map";
  default:
    return "???";
  }
}

IParamBlock2 *KeloLightMtl::GetParamBlockByID(short id) {
  return pblock_ != nullptr && pblock_->ID() == id ? pblock_ : nullptr;
}

RefTargetHandle KeloLightMtl::GetReference(int i) {
  switch (i) {
  case blockRef:
    return pblock_;
  case colorMapRef:
    return colorMap_;
  case opacityMapRef:
    return opacityMap_;
  default:
    return nullptr;
  }
}

void KeloLightMtl::SetReference(int i, RefTargetHandle target) {
  if (i == blockRef) {
    pblock_ = dynamic_cast<IParamBlock2 *>(target);
    return;
  }
  if (i != colorMapRef && i != opacityMapRef)
    return;
  (i == colorMapRef ? colorMap_ : opacityMap_) = dynamic_cast<Texmap *>(target);
  // A block has a map only while its rollout is shown; then the button for this texture is
  // redrawn. The notification below goes out either way, so dependents learn of the new texture.
  if (pblock_ != nullptr && pblock_->GetMap() != nullptr)
    pblock_->GetMap()->Invalidate(i == colorMapRef ? texmap : opacityTexmap);
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

RefResult KeloLightMtl::NotifyRefChanged(const Interval &, RefTargetHandle target, PartID &, RefMessage message) {
  if (message == REFMSG_CHANGE) {
    // Any change, in the block or inside a texture, expires the cached values; the rollout is
    // refreshed only when the block itself sent the message.
    validity_ = NEVER;
    if (target != nullptr && target == pblock_ && pblock_->GetMap() != nullptr)
      pblock_->GetMap()->Invalidate(pblock_->LastNotifyParamID());
  }
  return REF_SUCCEED;
}

ReferenceTarget *KeloLightMtl::Clone(RemapDir &remap) {
  auto *copy = new KeloLightMtl();
  copy->SetName(GetName());
  // The version has to go along, because getBSDF scales the multiplier by it: a copy with another
  // version could be 100 times brighter or darker.
  copy->version_ = version_;
  BaseClone(this, copy, remap);
  for (int i = 0; i < refCount; ++i)
    copy->ReplaceReference(i, remap.CloneRef(GetReference(i)));
  return copy;
}

void KeloLightMtl::Update(TimeValue t, Interval &valid) {
  if (!validity_.InInterval(t)) {
    validity_ = FOREVER;
    pblock_->GetValue(color, t, lightColor_, validity_);
    pblock_->GetValue(multiplier, t, multiplier_, validity_);
    pblock_->GetValue(texmapOnParam, t, texmapOn_, validity_);
    pblock_->GetValue(twoSidedParam, t, twoSided_, validity_);
    pblock_->GetValue(opacityTexmapOnParam, t, opacityTexmapOn_, validity_);
    // An active map narrows the interval too, so an animated texture expires the whole cache. A
    // map that is switched off is left alone; switching it on changes the block, which expires the
    // cache and brings Update back here.
    if (colorMap_ != nullptr && texmapOn_)
      colorMap_->Update(t, validity_);
    if (opacityMap_ != nullptr && opacityTexmapOn_)
      opacityMap_->Update(t, validity_);
  }
  valid &= validity_;
}

void KeloLightMtl::Reset() {
  validity_ = NEVER;
  GetKeloLightMtlDesc()->Reset(this);
}

Interval KeloLightMtl::Validity(TimeValue t) {
  Interval valid = FOREVER;
  Update(t, valid);
  return validity_;
}

ParamDlg *KeloLightMtl::CreateParamDlg(HWND hwMtlEdit, IMtlParams *imp) {
  editorWindow_ = hwMtlEdit;
  ParamDlg *dialog = GetKeloLightMtlDesc()->CreateParamDlgs(hwMtlEdit, imp, this);
  GetKeloLightMtlDesc()->RestoreRolloutState();
  return dialog;
}

IOResult KeloLightMtl::Save(ISave *isave) {
  isave->BeginChunk(baseChunk);
  const IOResult base = MtlBase::Save(isave);
  isave->EndChunk();
  isave->BeginChunk(versionChunk);
  const IOResult written = writeI32(isave, version_);
  isave->EndChunk();
  return base == IO_OK && written == IO_OK && isave->ok() ? IO_OK : IO_ERROR;
}

IOResult KeloLightMtl::Load(ILoad *iload) {
  // Zero stands for a scene without a version chunk, so the value set at construction must not
  // survive here. Only version 1 gets the reduced multiplier, hence such a scene keeps the full
  // one.
  version_ = 0;
  IOResult result;
  while ((result = iload->OpenChunk()) == IO_OK) {
    if (iload->CurChunkID() == versionChunk) {
      int32_t version = 0;
      if (readI32(iload, version) != IO_OK)
        return IO_ERROR;
      version_ = version;
    } else if (iload->CurChunkID() == baseChunk && MtlBase::Load(iload) != IO_OK) {
      return IO_ERROR;
    }
    // Chunks with other numbers are simply closed, which skips their content. The loop ends
    // normally with IO_END, which becomes IO_OK; any other code is passed on as an error.
    if ((result = iload->CloseChunk()) != IO_OK)
      return result;
  }
  return result == IO_END ? IO_OK : result;
}

void KeloLightMtl::SetSubTexmap(int i, Texmap *map) {
  // Slots 0 and 1 are references 1 and 2. ReplaceReference ends in SetReference, which stores the
  // map and notifies the dependents.
  if (i == 0 || i == 1)
    ReplaceReference(i + 1, map);
}

std::string KeloLightMtl::GetSubTexmapSlotName(int i) {
  switch (i) {
  case 0:
    return "Light color";
  case 1:
    return "Opacity";
  default:
    return {};
  }
}

void KeloLightMtl::Shade(ShadeContext &sc) {
  // A channel of 0 means none is assigned, and the context's value is left as it is.
  if (const int channel = GetGBufID())
    sc.SetGBufferID(channel);
  KUtils::KRenderMtl::shade(sc);
}

// Deletes only the samplers lying in the lists; one still in use is not found here. Clearing the
// pointer and the count allows repeated calls, and makes a late releaseBSDF delete its sampler
// directly.
void KeloLightMtl::freePools() {
  for (int i = 0; i < poolCount_; i++)
    while (LightMtlBSDF *bsdf = pools_[i].value) {
      pools_[i].value = bsdf->nextFree;
      delete bsdf;
    }
  delete[] pools_;
  pools_ = nullptr;
  poolCount_ = 0;
}

void KeloLightMtl::renderBegin(int, KUtils::KeloCore *core) {
  // Drops lists left from an earlier render, whose thread count may have been different.
  freePools();
  const KUtils::KeloSequenceData *data = coreSequence(core);
  const int threads = data != nullptr ? data->numThreads : 0;
  if (threads <= 0)
    return;
  // The empty parentheses set every slot to null, so each list starts empty; getBSDF relies on
  // that when it tests the head.
  pools_ = new ThreadSlot<LightMtlBSDF *>[threads]();
  poolCount_ = threads;
}

void KeloLightMtl::renderEnd(KUtils::KeloCore *) {
  freePools();
  renderChannels_.freeMem();
}

KUtils::BSDFSampler *KeloLightMtl::getBSDF(KUtils::KeloContext &kelo, bool) {
  const int thread = kelo.threadIndex;
  // Without lists, or with an index outside them, there is no sampler and the caller gets null.
  if (pools_ == nullptr || thread < 0 || thread >= poolCount_)
    return nullptr;
  RayContext &context = static_cast<RayContext &>(kelo);
  LightMtlBSDF *bsdf = pools_[thread].value;
  if (bsdf != nullptr) {
    pools_[thread].value = bsdf->nextFree;
    bsdf->nextFree = nullptr;
  } else {
    // Happens only when this thread's list is empty, so a list never grows beyond the number of
    // samplers its thread had to hold at one time.
    bsdf = new LightMtlBSDF();
  }

  CoreColor c(lightColor_.r, lightColor_.g, lightColor_.b);
  AColor texel;
  if (colorMap_ != nullptr && texmapOn_ && evalMap(colorMap_, context, texel)) {
    const float a = texel.a;
    // The map's alpha mixes it over the plain colour. With a light colour of 1.0, a texel of 0.2
    // and an alpha of 0.25, the result is 0.75 + 0.05 = 0.8.
    c = CoreColor(lightColor_.r * (1.0f - a) + texel.r * a, lightColor_.g * (1.0f - a) + texel.g * a,
              lightColor_.b * (1.0f - a) + texel.b * a);
  }
  // In a version 1 scene the multiplier counts as a percentage: 50 becomes 0.5, while other
  // versions use 50 itself.
  bsdf->emission = c * (multiplier_ * (version_ == 1 ? 0.01f : 1.0f));
  // Transparency is the opposite of the map's value, channel by channel: 0.3 gives 0.7, and 1.4 is
  // clamped to 1 and gives 0. Without a usable map the surface is fully opaque.
  if (opacityMap_ != nullptr && opacityTexmapOn_ && evalMap(opacityMap_, context, texel))
    bsdf->transparency = CoreColor(1.0f - std::clamp(texel.r, 0.0f, 1.0f), 1.0f - std::clamp(texel.g, 0.0f, 1.0f),
                               1.0f - std::clamp(texel.b, 0.0f, 1.0f));
  else
    bsdf->transparency = CoreColor(0.0f, 0.0f, 0.0f);
  // A recycled sampler still holds the values of its previous hit, so every field that depends on
  // the hit or the material has to be written on each call. A new field needs its assignment here
  // too.
  bsdf->renderChannels = &renderChannels_;
  bsdf->twoSided = twoSided_;
  const int facing = context.ShadeContext::backFace ? 1 : 0;
  // A flipped normal swaps the sides: a back face with a flipped normal counts as 0, the same as a
  // front face without one.
  bsdf->facing = context.flippedNormal != 0 ? !facing : facing;
  bsdf->normal = context.hit.normal;
  return bsdf;
}

void KeloLightMtl::releaseBSDF(KUtils::KeloContext &context, KUtils::BSDFSampler *sampler) {
  if (sampler == nullptr)
    return;
  const int thread = context.threadIndex;
  auto *bsdf = static_cast<LightMtlBSDF *>(sampler);
  // After freePools the count is 0, so any index lands here and the sampler is deleted instead of
  // being stored in a list that is gone.
  if (thread < 0 || thread >= poolCount_) {
    delete bsdf;
    return;
  }
  // Goes to the front of the releasing thread's list, so the sampler released last is the first to
  // be used again. Releasing one twice would tie the list into a loop.
  bsdf->nextFree = pools_[thread].value;
  pools_[thread].value = bsdf;
}
