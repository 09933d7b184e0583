/*
 * Keeps a material's parameter blocks and map slots for the host and turns them into the cached
 * values that shading reads. Edits reach the blocks or maps and come back through
 * NotifyRefChanged, which ends the cache's validity; the next Update then reads everything again
 * and derives the values that depend on several parameters. Scenes load in either of two layouts,
 * and convertedParams decides how sub-animatables and blocks are numbered until the post-load
 * callback has moved the old block's values. RenderBegin rearms a one-time step in Update that
 * registers the interpolation maps. The remaining code keeps open rollouts in step with the
 * blocks.
 */
#include "materials/kelomtl.h"

#include "driver/kelo.h"
#include "driver/sequencedata.h"
#include "host/bitarray.h"
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/iload.h"
#include "host/paramblock.h"
#include "host/paramdlg.h"
#include "host/remapdir.h"
#include "host/renderer.h"
#include "host/shadecontext.h"
#include "materials/kelomtldesc.h"
#include "foundation/krenderclassid.h"

#include <algorithm>
#include <cmath>

using namespace kelomtl;

namespace {

constexpr const char *unnamedSub = "<?}";
// Indexed like SubAnim in the six-block layout, so entry i names blocks_[i + 1]; the legacy block
// at blocks_[0] has no entry here.
constexpr const char *blockNames[blockCount] = {"Basic params",  "BRDF params", "Options", "Maps",
                                                "Reflection interpolation", "Refraction interpolation"};
// Multipliers at most this far from zero switch a map off.
constexpr float zeroMultiplier = 1e-6f;

float mean(const Color &c) { return (c.r + c.g + c.b) / 3.0f; }

}  // namespace

// Converts a scene of the oldest layout once all of it has loaded.
class KeloMtlPostLoad : public PostLoadCallback {
public:
  explicit KeloMtlPostLoad(KeloMtl &mtl) : mtl_(mtl) {}
  // Load allocates this object with new and keeps no pointer to it, so it frees itself here.
  // Nothing may touch a member after the delete.
  void proc(ILoad *) override {
    mtl_.convertLegacyParams();
    delete this;
  }
  int Priority() override { return 5; }

private:
  KeloMtl &mtl_;
};

KeloMtl::KeloMtl() {
  std::fill(std::begin(mapOn), std::end(mapOn), 1);
  std::fill(std::begin(mapAmount), std::end(mapAmount), 100.0f);
  GetKeloMtlDesc()->MakeAutoParamBlocks(this);
  convertedParams = 1;
}

KeloMtl::~KeloMtl() { discardViewportTexture(); }

// The result is an untyped pointer, so each cast must pick the very base that the caller will cast
// back to. With several bases their addresses differ, and a plain this in the KRenderMtl case
// would point at the wrong part.
void *KeloMtl::GetInterface(ULONG id) {
  if (id == I_SUBMAP)
    return static_cast<ISubMap *>(&subMap_);
  if (id == keloObjectInterfaceIdA || id == keloObjectInterfaceIdB)
    return this;
  if (id == KUtils::KRenderMtlInterfaceId)
    return static_cast<KUtils::KRenderMtl *>(this);
  return Mtl::GetInterface(id);
}

int KeloMtl::NumSubs() { return convertedParams ? blockCount + slotCount : 1 + slotCount; }

Animatable *KeloMtl::SubAnim(int i) {
  if (i < 0 || i >= NumSubs())
    return nullptr;
  if (!convertedParams)
    return i == 0 ? static_cast<Animatable *>(blocks_[0]) : maps_[i - 1];
  // Indices 0 to 5 give blocks_[1] to blocks_[6], and 6 to 18 give maps 0 to 12. The casts bring
  // both arms to a common pointer type.
  return i < blockCount ? static_cast<Animatable *>(blocks_[i + 1]) : maps_[i - blockCount];
}

std::string KeloMtl::SubAnimName(int i) {
  if (!convertedParams) {
    if (i == 0)
      return "Params";
    // The old layout named the first nine slots only.
    return i >= 1 && i <= translucencySlot + 1 ? mapSlots[i - 1].slotName : unnamedSub;
  }
  if (i >= 0 && i < blockCount)
    return blockNames[i];
  if (i >= blockCount && i < blockCount + slotCount)
    return mapSlots[i - blockCount].slotName;
  return unnamedSub;
}

// Both layouts lead a map to the same reference: the first map is sub 6 when converted (6 + 1 = 7)
// and sub 1 when not (1 + 6 = 7).
int KeloMtl::SubNumToRefNum(int subNum) {
  if (convertedParams)
    return subNum + 1;
  return subNum == 0 ? legacyRef : subNum + 6;
}

int KeloMtl::NumParamBlocks() { return convertedParams ? blockCount : 1; }

IParamBlock2 *KeloMtl::GetParamBlock(int i) {
  if (i < 0 || i >= NumParamBlocks())
    return nullptr;
  return convertedParams ? blocks_[i + 1] : blocks_[0];
}

IParamBlock2 *KeloMtl::GetParamBlockByID(short id) {
  // An unconverted material offers only its legacy block to this search, yet the fallback below is
  // still the basic block of the new layout.
  for (int i = NumParamBlocks() - 1; i >= 0; --i)
    if (IParamBlock2 *b = GetParamBlock(i); b != nullptr && b->ID() == id)
      return b;
  return blocks_[basicBlockId];
}

RefTargetHandle KeloMtl::GetReference(int i) {
  if (i >= 0 && i <= blockCount)
    return blocks_[i];
  if (i >= mapRef(0) && i < refCount)
    return maps_[i - mapRef(0)];
  return nullptr;
}

// A target of the wrong type is stored as null by the dynamic_cast. Storing a block ends there; a
// new map also refreshes the rollouts and tells the dependents.
void KeloMtl::SetReference(int i, RefTargetHandle target) {
  if (i >= 0 && i <= blockCount) {
    blocks_[i] = dynamic_cast<IParamBlock2 *>(target);
    return;
  }
  if (i < mapRef(0) || i >= refCount)
    return;
  maps_[i - mapRef(0)] = dynamic_cast<Texmap *>(target);
  showMapChange();
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

RefResult KeloMtl::NotifyRefChanged(const Interval &, RefTargetHandle target, PartID &, RefMessage message) {
  if (message != REFMSG_CHANGE)
    return REF_SUCCEED;
  validity = NEVER;
  discardViewportTexture();
  int changed = -1;
  // The null test matters because an absent block, such as the legacy one after conversion, is
  // also null and would match a null target. A map leaves changed at -1.
  for (int b = 0; b <= blockCount; ++b)
    if (target != nullptr && target == blocks_[b])
      changed = b;
  showChange(changed);
  return REF_SUCCEED;
}

int KeloMtl::RenderBegin(TimeValue, ULONG flags) {
  // Clearing this flag makes the next Update run refreshForRenderer even if the cached values are
  // still valid. The index resets keep those of an earlier render from carrying over.
  firstUpdateDone = 0;
  reflectMap_.index = -1;
  refractMap_.index = -1;
  if (!(flags & RENDERBEGIN_IN_MEDIT))
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  return 1;
}

int KeloMtl::RenderEnd(TimeValue) {
  firstUpdateDone = 0;
  reflectMap_.index = -1;
  refractMap_.index = -1;
  return 1;
}

IOResult KeloMtl::Save(ISave *isave) {
  isave->BeginChunk(baseChunk);
  const IOResult base = MtlBase::Save(isave);
  isave->EndChunk();
  // Written even when the base chunk failed; the two results and the stream's state are judged
  // together at the end.
  isave->BeginChunk(convertedChunk);
  const IOResult converted = writeI32(isave, convertedParams);
  isave->EndChunk();
  return base == IO_OK && converted == IO_OK && isave->ok() ? IO_OK : IO_ERROR;
}

IOResult KeloMtl::Load(ILoad *iload) {
  // Starts as unconverted because the oldest scenes carry no chunk for this switch; only a
  // convertedChunk read below can change it.
  convertedParams = 0;
  // Registered before anything is read, so every way out of this method leaves it in place. It
  // does nothing when the file turns out to be converted.
  iload->RegisterPostLoadCallback(new KeloMtlPostLoad(*this));
  // Without the wrapping chunk, the data belongs directly to the host base and convertedParams
  // stays 0.
  if (iload->PeekNextChunkID() != baseChunk)
    return MtlBase::Load(iload);
  IOResult result;
  while ((result = iload->OpenChunk()) == IO_OK) {
    switch (iload->CurChunkID()) {
    case baseChunk:
      result = MtlBase::Load(iload);
      break;
    case convertedChunk: {
      int32_t value = 0;
      result = readI32(iload, value);
      if (result == IO_OK)
        convertedParams = value;
      break;
    }
    // An unknown chunk is left unread, and CloseChunk steps past it.
    default:
      break;
    }
    if (result != IO_OK)
      return IO_ERROR;
    if ((result = iload->CloseChunk()) != IO_OK)
      return result;
  }
  // IO_END is the normal way out of the loop: no chunks are left.
  return result == IO_END ? IO_OK : result;
}

void KeloMtl::convertLegacyParams() {
  if (convertedParams)
    return;
  // A file that kept the chunks of the six-block layout but not their switch has no legacy block
  // to read: it is already in the six blocks.
  IParamBlock2 *legacy = blocks_[legacyRef];
  if (legacy != nullptr) {
    for (int i = legacy->NumParams() - 1; i >= 0; --i) {
      const ParamID id = legacy->IndextoID(i);
      // Parameters are matched by id alone. The loop does not stop at the first hit, so an id
      // present in two blocks is assigned in both, and one found in none is dropped with the
      // legacy block.
      for (int b = basicBlockId; b <= blockCount; ++b)
        if (blocks_[b] != nullptr && blocks_[b]->IDtoIndex(id) >= 0)
          blocks_[b]->Assign(id, legacy, id);
    }
    // Must follow the copying, since the values are read from this block.
    DeleteReference(legacyRef);
  }
  convertedParams = 1;
}

ReferenceTarget *KeloMtl::Clone(RemapDir &remap) {
  auto *copy = new KeloMtl();
  copy->SetName(GetName());
  // The copy starts out converted, so an unconverted source has to hand over its switch along with
  // its legacy block.
  copy->convertedParams = convertedParams;
  BaseClone(this, copy, remap);
  for (int i = 0; i < refCount; ++i) {
    ReferenceTarget *target = GetReference(i);
    if (i == legacyRef && target == nullptr)
      continue;
    // Replaces the default blocks that the copy's constructor made with clones of this material's
    // blocks.
    copy->ReplaceReference(i, remap.CloneRef(target));
  }
  return copy;
}

void KeloMtl::Reset() {
  validity = NEVER;
  GetKeloMtlDesc()->Reset(this);
  for (int slot = 0; slot < slotCount; ++slot)
    DeleteReference(mapRef(slot));
  // These copies are reset too, because code such as activeMap may read them before the next
  // Update.
  std::fill(std::begin(mapOn), std::end(mapOn), 1);
  std::fill(std::begin(mapAmount), std::end(mapAmount), 100.0f);
}

Texmap *KeloMtl::activeMap(int slot) const {
  if (maps_[slot] == nullptr || !mapOn[slot])
    return nullptr;
  // The absolute value lets negative multipliers count: -50 is active, 0.0000005 is not. The
  // environment is exempt because Update reads no multiplier for it.
  return slot == environmentSlot || std::fabs(mapAmount[slot]) > zeroMultiplier ? maps_[slot] : nullptr;
}

void KeloMtl::Update(TimeValue t, Interval &valid) {
  if (!validity.InInterval(t)) {
    // Starts at the widest interval; each read below narrows it to the time over which that value
    // holds.
    validity = FOREVER;
    for (const CachedParam &param : cachedParams()) {
      IParamBlock2 *b = blocks_[param.block];
      if (auto field = std::get_if<Color KeloMtlCache::*>(&param.field))
        b->GetValue(param.id, t, cache_.*(*field), validity);
      else if (auto field = std::get_if<float KeloMtlCache::*>(&param.field))
        b->GetValue(param.id, t, cache_.*(*field), validity);
      else if (auto field = std::get_if<int KeloMtlCache::*>(&param.field))
        b->GetValue(param.id, t, cache_.*(*field), validity);
    }
    IParamBlock2 *maps = blocks_[mapsBlockId];
    for (int slot = 0; slot < slotCount; ++slot) {
      maps->GetValue(mapOnId(slot), t, mapOn[slot], validity);
      if (slot != environmentSlot)
        maps->GetValue(mapMultiplierId(slot), t, mapAmount[slot], validity);
      // The slot's switch and multiplier must be read first, since activeMap decides by them. Maps
      // that take no part neither update nor shorten the validity.
      if (Texmap *map = activeMap(slot))
        map->Update(t, validity);
    }

    KeloMtlCache &c = cache_;
    const Color fog = c.refraction_fogColor;
    c.fogEnabled = fog.r != 1.0f || fog.g != 1.0f || fog.b != 1.0f;
    if (c.fogEnabled) {
      // Raises each channel to the fog multiplier: 0.5 with multiplier 2 becomes 0.25. The result
      // overwrites the cached colour, which is sound only because the raw colour was read again in
      // this same pass; otherwise the power would compound.
      auto fogged = [&](float v) { return std::clamp(std::pow(v, c.refraction_fogMult), 0.0f, 1.0f); };
      c.refraction_fogColor = Color(fogged(fog.r), fogged(fog.g), fogged(fog.b));
    }
    // The cap keeps the base of the power above zero, so the division stays finite. A coefficient
    // of 0 gives gain 0, and 0.5 gives about 10.3.
    const float scatter = std::min(c.translucency_scatterCoeff, 0.99999f);
    c.scatterGain = 1.0f / std::pow(1.0f - scatter, 3.5f) - 1.0f;
    const float bias = c.refraction_fogBias;
    // The two branches meet at 1 for bias 0 and keep the factor positive: bias 1 gives 0.5, bias
    // -1 gives 2.
    c.fogBiasFactor = bias <= 0.0f ? 1.0f - bias : 1.0f / (1.0f + bias);
    c.hasRefraction = mean(c.refraction) > 0.001f || (maps_[refractSlot] != nullptr && mapOn[refractSlot]);
    // Changes only the cached IOR, not the parameter. It must come before hasInteriorVolume, so
    // that a material with an active opacity map has a volume only through its fog.
    if (maps_[opacitySlot] != nullptr && mapOn[opacitySlot] && mapAmount[opacitySlot] != 0.0f)
      c.refraction_ior = 1.0f;
    c.hasInteriorVolume = c.refraction_ior != 1.0f || c.fogEnabled;
    c.diffuse_roughness = std::min(c.diffuse_roughness, 0.999f);
  }
  valid &= validity;
  // Outside the validity test on purpose: a cache that is still valid must not keep a new render
  // from registering its maps.
  if (!firstUpdateDone) {
    firstUpdateDone = 1;
    refreshForRenderer(t);
  }
}

void KeloMtl::refreshForRenderer(TimeValue t) {
  Renderer *renderer = GetCOREInterface()->GetCurrentRenderer();
  if (renderer == nullptr || renderer->ClassID() != KRenderClassId)
    return;
  // These reads leave the material's own validity untouched.
  Interval ignored = FOREVER;
  IParamBlock2 *basic = blocks_[basicBlockId];
  basic->GetValue(reflection_glossiness, t, cache_.reflection_glossiness, ignored);
  basic->GetValue(refraction_glossiness, t, cache_.refraction_glossiness, ignored);
  basic->GetValue(reflection_useInterpolation, t, cache_.reflection_useInterpolation, ignored);
  basic->GetValue(refraction_useInterpolation, t, cache_.refraction_useInterpolation, ignored);
  const KUtils::SequenceData *sequence = getRenderDriver()->getSequence();
  if (sequence == nullptr || !sequence->params.options_reflectionRefraction)
    return;
  // Glossiness of 0.999999 or more counts as sharp and gets no interpolation map, even with
  // interpolation switched on.
  if (cache_.reflection_glossiness < 0.999999f && cache_.reflection_useInterpolation)
    reflectMap_.registerMap();
  if (cache_.refraction_glossiness < 0.999999f && cache_.refraction_useInterpolation)
    refractMap_.registerMap();
}

Interval KeloMtl::Validity(TimeValue t) {
  Interval valid = FOREVER;
  // Asking for the validity runs a whole Update, so the cache is brought to time t as a side
  // effect.
  Update(t, valid);
  return validity;
}

ULONG KeloMtl::LocalRequirements(int) {
  ULONG requirements = 0;
  // Works on what Update last read, so the answers are only as fresh as the last Update.
  auto present = [this](int slot) { return maps_[slot] != nullptr && mapOn[slot] && mapAmount[slot] != 0.0f; };
  if (present(displacementSlot))
    requirements |= MTLREQ_DISPLACEMAP;
  if (present(opacitySlot))
    requirements |= MTLREQ_TRANSP;
  if (mean(cache_.refraction) > 0.0f)
    requirements |= MTLREQ_TRANSP_IN_VP;
  if (cache_.option_doubleSided && !cache_.hasRefraction)
    requirements |= MTLREQ_2SIDE;
  return requirements;
}

void KeloMtl::MappingsRequired(int subMtlNum, BitArray &mapreq, BitArray &bumpreq) {
  for (int slot = 0; slot < slotCount; ++slot)
    if (Texmap *map = activeMap(slot)) {
      if (slot == bumpSlot)
        map->MappingsRequired(subMtlNum, bumpreq, bumpreq);
      else
        map->MappingsRequired(subMtlNum, mapreq, bumpreq);
    }
}

int KeloMtl::NumSubTexmaps() { return subMap_.NumSubTexmaps(); }

Texmap *KeloMtl::GetSubTexmap(int i) { return subMap_.GetSubTexmap(i); }

void KeloMtl::SetSubTexmap(int i, Texmap *map) { subMap_.SetSubTexmap(i, map); }

std::string KeloMtl::GetSubTexmapSlotName(int i) { return subMap_.GetSubTexmapSlotName(i); }

Texmap *KeloMtl::SubMap::GetSubTexmap(int i) { return i >= 0 && i < slotCount ? mtl_.maps_[i] : nullptr; }

int KeloMtl::SubMap::MapSlotType(int i) { return mtl_.MtlBase::MapSlotType(i); }

void KeloMtl::SubMap::SetSubTexmap(int i, Texmap *map) {
  // Goes through the parameter block and leaves maps_ alone; SetReference is what fills that
  // array.
  if (i >= 0 && i < slotCount)
    mtl_.blocks_[mapsBlockId]->SetValue(texmapId(i), 0, static_cast<ReferenceTarget *>(map));
}

std::string KeloMtl::SubMap::GetSubTexmapSlotName(int i) { return mtl_.SubAnimName(i + blockCount); }

BOOL KeloMtl::SubMap::SetDlgThing(ParamDlg *dlg) {
  dialog_ = dlg;
  return FALSE;
}

ReferenceTarget *KeloMtl::SubMap::GetRefTarget() { return &mtl_; }

float KeloMtl::GetXParency(int, BOOL) { return mean(cache_.refraction); }

void KeloMtl::SetDiffuse(const Color &c, TimeValue t) { blocks_[basicBlockId]->SetValue(diffuse, t, c); }

// The host's specular colour stands for the reflection colour, as in GetSpecular. The setters
// write to the block, so the getters show the new value only once Update has read it again.
void KeloMtl::SetSpecular(const Color &c, TimeValue t) { blocks_[basicBlockId]->SetValue(reflection, t, c); }

void KeloMtl::SetShininess(float v, TimeValue t) { blocks_[basicBlockId]->SetValue(reflection_glossiness, t, v); }

float KeloMtl::EvalDisplacement(ShadeContext &sc) {
  Texmap *map = maps_[displacementSlot];
  if (map == nullptr || !mapOn[displacementSlot] || mapAmount[displacementSlot] == 0.0f)
    return 0.0f;
  // The multiplier is a percentage: a mono value of 0.5 at 40 gives 0.2.
  return map->EvalMono(sc) * mapAmount[displacementSlot] * 0.01f;
}

Interval KeloMtl::DisplacementValidity(TimeValue t) {
  Texmap *map = maps_[displacementSlot];
  if (map == nullptr)
    return FOREVER;
  Interval ignored = FOREVER;
  IParamBlock2 *maps = blocks_[mapsBlockId];
  // Refreshes the fields that EvalDisplacement tests, so that it sees the switch and multiplier of
  // time t even without an Update in between.
  maps->GetValue(mapOnId(displacementSlot), t, mapOn[displacementSlot], ignored);
  maps->GetValue(mapMultiplierId(displacementSlot), t, mapAmount[displacementSlot], ignored);
  return map->Validity(t);
}

ParamDlg *KeloMtl::CreateParamDlg(HWND hwMtlEdit, IMtlParams *imp) {
  editorWindow_ = hwMtlEdit;
  ParamDlg *dialog = GetKeloMtlDesc()->CreateParamDlgs(hwMtlEdit, imp, this);
  GetKeloMtlDesc()->RestoreRolloutState();
  // Has to come after the rollouts are made, because it returns at once while the basic block has
  // no open rollout.
  applyEnableRules();
  return dialog;
}

void KeloMtl::showChange(int blockId) {
  IParamBlock2 *changed = blockId >= 0 ? blocks_[blockId] : nullptr;
  IParamMap2 *map = changed != nullptr ? changed->GetMap() : nullptr;
  if (map != nullptr)
    map->Invalidate();
  const ParamID last = changed != nullptr ? changed->LastNotifyParamID() : -1;
  switch (blockId) {
  case legacyBlockId:
  case brdfBlockId:
    // The type list is set by hand from the block that changed, which may be the legacy one, while
    // the list itself sits in the BRDF rollout.
    if (last == brdf_type)
      if (IParamMap2 *brdf = blocks_[brdfBlockId]->GetMap())
        SendDlgItemMessageA(brdf->GetHWnd(), 733, CB_SETCURSEL, static_cast<WPARAM>(changed->GetInt(brdf_type)), 0);
    break;
  case mapsBlockId:
    if ((last >= texmapId(0) && last < texmapId(slotCount)) || (last >= mapOnId(0) && last < mapOnId(slotCount)))
      refreshMapButtons();
    break;
  case basicBlockId:
    // These five are exactly the switches that applyEnableRules reads; a new rule there needs its
    // switch added here.
    if (last == reflection_fresnel || last == translucency_on || last == refraction_useExitColor ||
        last == reflection_lockGlossiness || last == reflection_lockIOR)
      applyEnableRules();
    break;
  default:
    break;
  }
}

void KeloMtl::showMapChange() {
  // The maps block can be absent when SetReference brings a map, hence the null test.
  if (IParamMap2 *map = blocks_[mapsBlockId] != nullptr ? blocks_[mapsBlockId]->GetMap() : nullptr)
    map->Invalidate();
  refreshMapButtons();
}

void KeloMtl::refreshMapButtons() {
  IParamMap2 *map = blocks_[basicBlockId] != nullptr ? blocks_[basicBlockId]->GetMap() : nullptr;
  if (map == nullptr)
    return;
  const TimeValue t = GetCOREInterface()->GetTime();
  for (int slot = 0; slot < slotCount; ++slot) {
    if (mapSlots[slot].smallButton == 0)
      continue;
    ICustButton *button = GetICustButton(GetDlgItem(map->GetHWnd(), mapSlots[slot].smallButton));
    if (button == nullptr)
      continue;
    const char *caption = " ";
    if (maps_[slot] != nullptr)
      caption = blocks_[mapsBlockId]->GetInt(mapOnId(slot), t) ? "M" : "m";
    button->SetText(caption);
    // Balances the GetICustButton above for each button obtained.
    ReleaseICustButton(button);
  }
}

void KeloMtl::applyEnableRules() {
  IParamBlock2 *basic = blocks_[basicBlockId];
  IParamMap2 *map = basic != nullptr ? basic->GetMap() : nullptr;
  if (map == nullptr)
    return;
  const TimeValue t = GetCOREInterface()->GetTime();
  // Parameters are enabled through the rollout's map; the labels are no parameters and need their
  // windows switched by control id.
  auto enable = [&](std::initializer_list<ParamID> params, std::initializer_list<int> labels, bool on) {
    for (ParamID id : params)
      map->Enable(id, on);
    for (int label : labels)
      EnableWindow(GetDlgItem(map->GetHWnd(), label), on);
  };
  enable({translucency_thickness, translucency_multiplier, translucency_scatterCoeff, translucency_fbCoeff,
          translucency_color},
         {1379, 1384, 1385, 1386}, basic->GetInt(translucency_on, t) != 0);
  enable({refraction_exitColor}, {1059}, basic->GetInt(refraction_useExitColor, t) != 0);
  const bool fresnel = basic->GetInt(reflection_fresnel, t) != 0;
  enable({reflection_lockIOR}, {}, fresnel);
  // Editable only with Fresnel on and the lock off. With Fresnel off, the lock and the IOR are
  // both disabled.
  enable({reflection_ior}, {20269}, fresnel && !basic->GetInt(reflection_lockIOR, t));
  enable({hilight_glossiness}, {20277}, !basic->GetInt(reflection_lockGlossiness, t));
}
