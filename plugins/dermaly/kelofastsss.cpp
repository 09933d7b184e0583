/*
 * Implements the material as the host and the renderer see it: parameter table, class descriptor,
 * editor page, cached values and a pool of shaders. A change message sets validity_ to NEVER, and
 * the next Update copies the block into params_, which the shaders read during a render.
 * renderBegin sizes the pool by thread count and, for the fast algorithm, registers both map
 * owners, so Update has to come before it. getBSDF and releaseBSDF then pass shaders between the
 * core and each thread's free list until renderEnd empties the lists.
 */
#include "kelofastsss.h"

#include "fastsssshader.h"
#include "foundation/initpblockdesc.h"
#include "foundation/pb2templategenerator.h"
#include "geometry/corerecords.h"
#include "host/iload.h"
#include "host/isave.h"
#include "host/paramblock.h"
#include "host/shadecontext.h"
#include "sobrane/kelocontext.h"
#include "host/paramblockdesc.h"
#include "host/paramdlg.h"
#include "host/parammap2.h"
#include "host/remapdir.h"
#include "sobrane/kelosequencedata.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

using P = KeloFastSSS;

// Answered with the material itself, as the renderer's own materials answer them.
constexpr ULONG keloObjectInterfaceIdA = 0x66b073ea;
constexpr ULONG keloObjectInterfaceIdB = 0x2f96f73;

constexpr const char *rolloutTitle = "KeloFastSSS Parameters";
constexpr int rolloutWidth = 217;
// The rollout's control identifiers are handed out in table order from here.
constexpr int firstControlId = 100;

// Each of these helpers fills the one member of the value that matches the parameter's type.
PB2Value intValue(int i) { return {.i = i}; }
PB2Value floatValue(float f) { return {.f = f}; }
PB2Value colorValue(float r, float g, float b) { return {.p = Point3(r, g, b)}; }

ParamDef spinner(ParamID id, const char *name, ParamType2 type, int flags, PB2Value def, PB2Value low, PB2Value high,
                 float scale) {
  // World lengths get the universe spinner so that they show in the user's scene units. A spinner
  // takes two control identifiers, one for the edit field and one for the arrows.
  const EditSpinnerType edit = type == TYPE_INT ? EDITTYPE_INT : type == TYPE_WORLD ? EDITTYPE_UNIVERSE : EDITTYPE_FLOAT;
  return {.ID = id, .int_name = name, .type = type, .flags = flags, .def = def, .has_range = true, .range_low = low,
          .range_high = high, .ctrl_type = TYPE_SPINNER, .ctrl_count = 2, .spin_scale = scale, .spin_type = edit};
}

// For parameters with a range and a default but no control on the rollout.
ParamDef plain(ParamID id, const char *name, ParamType2 type, int flags, PB2Value def, PB2Value low, PB2Value high) {
  return {.ID = id, .int_name = name, .type = type, .flags = flags, .def = def, .has_range = true, .range_low = low,
          .range_high = high};
}

ParamDef swatch(ParamID id, const char *name, PB2Value def) {
  return {.ID = id, .int_name = name, .type = TYPE_RGBA, .def = def, .ctrl_type = TYPE_COLORSWATCH, .ctrl_count = 1};
}

ParamDef mapButton(ParamID id, const char *name) {
  return {.ID = id, .int_name = name, .type = TYPE_TEXMAP, .ctrl_type = TYPE_TEXMAPBUTTON, .ctrl_count = 1};
}

// On by default, so a map put into its slot takes effect without a further click.
ParamDef checkBox(ParamID id, const char *name) {
  return {.ID = id, .int_name = name, .type = TYPE_BOOL, .def = intValue(1), .ctrl_type = TYPE_SINGLECHEKBOX,
          .ctrl_count = 1};
}

// The block in descriptor order; control identifiers are filled in by the class descriptor.
std::vector<ParamDef> blockTable() {
  // The floor of 1e-6 keeps the two filter multipliers above zero. The upper bound of 100 belongs
  // to the map multipliers, which the block holds in percent.
  const PB2Value noFloor = floatValue(1e-6f), big = floatValue(1e9f), zero = floatValue(0.0f),
                 hundred = floatValue(100.0f);
  std::vector<ParamDef> table = {
      spinner(P::prepass_rate, "prepass_rate", TYPE_INT, 0, intValue(-1), intValue(-100), intValue(100), 1.0f),
      spinner(P::interpolation_samples, "interpolation_samples", TYPE_INT, 0, intValue(128), intValue(1),
              intValue(1000), 1.0f),
      spinner(P::diffuse_roughness, "diffuse_roughness", TYPE_FLOAT, 0, floatValue(0.25f), zero, floatValue(0.999f),
              0.1f),
      spinner(P::shallow_radius, "shallow_radius", TYPE_WORLD, P_ANIMATABLE, floatValue(5.0f), zero, big, 0.1f),
      swatch(P::shallow_color, "shallow_color", colorValue(0.616f, 0.584f, 0.357f)),
      spinner(P::deep_radius, "deep_radius", TYPE_WORLD, P_ANIMATABLE, floatValue(10.0f), zero, big, 0.1f),
      swatch(P::deep_color, "deep_color", colorValue(0.824f, 0.0f, 0.0f)),
      spinner(P::backscatter_depth, "backscatter_depth", TYPE_WORLD, 0, zero, zero, floatValue(1e6f), 1.0f),
      spinner(P::back_radius, "back_radius", TYPE_WORLD, P_ANIMATABLE, floatValue(10.0f), zero, big, 0.1f),
      swatch(P::back_color, "back_color", colorValue(0.824f, 0.0f, 0.0f)),
      plain(P::color_multiplier, "color_multiplier", TYPE_FLOAT, 0, floatValue(1.0f), noFloor, floatValue(1e6f)),
      plain(P::deep_filter_multiplier, "deep_filter_multiplier", TYPE_FLOAT, 0, floatValue(1.0f), noFloor,
            floatValue(1e6f)),
      plain(P::subdivs, "subdivs", TYPE_INT, P_ANIMATABLE, intValue(8), intValue(1), intValue(1000000)),
      plain(P::bias, "bias", TYPE_FLOAT, P_ANIMATABLE, zero, floatValue(-1e9f), big),
      plain(P::trace_depth, "trace_depth", TYPE_FLOAT, P_ANIMATABLE, floatValue(1.0f), zero, big),
      mapButton(P::shallow_texmap, "shallow_texmap"),
      checkBox(P::shallow_texmap_on, "shallow_texmap_on"),
      spinner(P::shallow_texmap_multiplier, "shallow_texmap_multiplier", TYPE_FLOAT, P_ANIMATABLE, hundred, zero,
              hundred, 1.0f),
      mapButton(P::deep_texmap, "deep_texmap"),
      checkBox(P::deep_texmap_on, "deep_texmap_on"),
      spinner(P::deep_texmap_multiplier, "deep_texmap_multiplier", TYPE_FLOAT, P_ANIMATABLE, hundred, zero, hundred,
              1.0f),
      mapButton(P::back_texmap, "back_texmap"),
      checkBox(P::back_texmap_on, "back_texmap_on"),
      spinner(P::back_texmap_multiplier, "back_texmap_multiplier", TYPE_FLOAT, P_ANIMATABLE, hundred, zero, hundred,
              1.0f),
      {.ID = P::bump, .int_name = "bump", .type = TYPE_TEXMAP},
      {.ID = P::bump_on, .int_name = "bump_on", .type = TYPE_BOOL, .def = intValue(1)},
      plain(P::bump_multiplier, "bump_multiplier", TYPE_FLOAT, P_ANIMATABLE, floatValue(30.0f), zero, hundred),
      plain(P::algorithm, "algorithm", TYPE_INT, 0, intValue(FastSssParams::fast), intValue(FastSssParams::naive),
            intValue(FastSssParams::fast)),
  };
  return table;
}

class KeloFastSSSClassDesc : public ClassDesc2 {
public:
  KeloFastSSSClassDesc() {
    // Identifiers are numbered first and pointed to in a second pass, because push_back may move
    // the vector's storage and would leave earlier ctrl_IDs dangling. The first spinner gets 100
    // and 101, the second 102 and 103; a swatch, map button or check box takes one number.
    std::vector<ParamDef> table = blockTable();
    int next = firstControlId;
    for (ParamDef &def : table) {
      for (int i = 0; i < def.ctrl_count; i++)
        controlIds_.push_back(next++);
    }
    size_t at = 0;
    for (ParamDef &def : table) {
      // Parameters without a control get null and do not advance the position, which keeps both
      // passes in step.
      def.ctrl_IDs = def.ctrl_count > 0 ? &controlIds_[at] : nullptr;
      at += static_cast<size_t>(def.ctrl_count);
    }
    block_ = std::make_unique<ParamBlockDesc2>(P::blockId, "SkeletonTexmap parameters", 0, this,
                                               P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0, 0, std::move(table));
    initPBlockDesc(block_.get());
  }

  int IsPublic() override { return 1; }
  // The loading flag is not looked at: a material made for a file load gets its default block from
  // the constructor too.
  void *Create(BOOL) override { return new KeloFastSSS(); }
  const char *ClassName() override { return "KeloFastSSS"; }
  SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }
  Class_ID ClassID() override { return KeloFastSSSClassId; }
  const char *Category() override { return ""; }
  const char *InternalName() override { return "SkeletonTexmap"; }
  HINSTANCE HInstance() override { return dermalyInstance(); }

  ParamBlockDesc2 *block() { return block_.get(); }

private:
  // The block's definitions point into this vector, so it must not change after construction.
  // Being declared before block_, it is also destroyed after it.
  std::vector<int> controlIds_;
  std::unique_ptr<ParamBlockDesc2> block_;
};

KeloFastSSSClassDesc &classDesc() {
  // Built at the first call and shared from then on by the registration export and every
  // material's constructor.
  static KeloFastSSSClassDesc desc;
  return desc;
}

// The material editor's page of a material: one parameter map over its block.
class FastSssParamDlg : public ParamDlg {
public:
  FastSssParamDlg(KeloFastSSS *mtl, IMtlParams *editor) : mtl_(mtl) {
    IParamBlock2 *block = mtl->GetParamBlock(0);
    DLGTEMPLATE *dialogTemplate = Pb2TemplateGenerator::GenerateTemplate(block, rolloutTitle, rolloutWidth);
    map_ = CreateMParamMap2(block, editor, dermalyInstance(), dialogTemplate, rolloutTitle, 0, nullptr,
                            ROLLUP_CAT_STANDARD);
    // The template serves only to create the page and is released as soon as the parameter map
    // exists.
    Pb2TemplateGenerator::ReleaseDlgTemplate(dialogTemplate);
  }

  Class_ID ClassID() override { return KeloFastSSSClassId; }
  void SetThing(ReferenceTarget *thing) override {
    // The editor may hand an open page another material. One of this class is taken over together
    // with its block; null or another class leaves the page as it was.
    auto *mtl = dynamic_cast<KeloFastSSS *>(thing);
    if (mtl == nullptr)
      return;
    mtl_ = mtl;
    if (map_ != nullptr)
      map_->SetParamBlock(mtl->GetParamBlock(0));
  }
  ReferenceTarget *GetThing() override { return mtl_; }
  void SetTime(TimeValue) override {}
  void ReloadDialog() override {
    if (map_ != nullptr)
      map_->Invalidate();
  }
  void DeleteThis() override {
    // The parameter map goes first, while its owner still exists. The object deletes itself, so it
    // must come from new and must not be touched after this call.
    if (map_ != nullptr)
      DestroyMParamMap2(map_);
    delete this;
  }

private:
  KeloFastSSS *mtl_;
  IParamMap2 *map_ = nullptr;
};

// Indexed by sub-map slot. The order must match the names in GetSubTexmapSlotName, and
// NumSubTexmaps must not exceed the entries here.
constexpr ParamID subTexmapParams[] = {P::bump, P::shallow_texmap, P::deep_texmap, P::back_texmap};

// The layer's map when its switch is on and its multiplier (in percent) not 0, else null; the
// multiplier becomes a fraction.
Texmap *layerMap(IParamBlock2 *block, TimeValue t, Interval &valid, ParamID onId, ParamID multiplierId,
                 ParamID mapId, int &on, float &multiplier) {
  // Each read also narrows valid, so an animated switch or multiplier limits how long the cached
  // values hold.
  block->GetValue(onId, t, on, valid);
  block->GetValue(multiplierId, t, multiplier, valid);
  if (std::fabs(multiplier) < 1e-6f)
    on = 0;
  // The bump default of 30 becomes 0.3, and 100 becomes 1.
  multiplier /= 100.0f;
  // A layer that is off neither reads nor updates its map, so an animated map in it does not
  // shorten valid.
  if (!on)
    return nullptr;
  ReferenceTarget *target = nullptr;
  block->GetValue(mapId, t, target, valid);
  auto *map = dynamic_cast<Texmap *>(target);
  // The map has to be brought to time t before shaders evaluate it, and its own validity narrows
  // the material's.
  if (map != nullptr)
    map->Update(t, valid);
  return map;
}

KUtils::Color coreColor(const Color &c) { return KUtils::Color(c.r, c.g, c.b); }

}  // namespace

ClassDesc2 *GetKeloFastSSSDesc() { return &classDesc(); }

// The descriptor creates the block and hands it over as reference 0, which is how pblock_ gets its
// value.
KeloFastSSS::KeloFastSSS() { classDesc().MakeAutoParamBlocks(this); }

// Repeats the clean-up of renderEnd for a material deleted without one; after a finished render
// there is nothing left to free.
KeloFastSSS::~KeloFastSSS() {
  freeShaders();
  renderChannels_.freeMem();
}

void *KeloFastSSS::GetInterface(ULONG id) {
  // The caller gets an untyped pointer, so the cast must pick the right base here: with several
  // bases the address of the KRenderMtl part can differ from this.
  if (id == KUtils::KRenderMtlInterfaceId)
    return static_cast<KUtils::KRenderMtl *>(this);
  if (id == I_SUBMAP)
    return static_cast<ISubMap *>(&subMap_);
  if (id == keloObjectInterfaceIdA || id == keloObjectInterfaceIdB)
    return this;
  return Mtl::GetInterface(id);
}

Animatable *KeloFastSSS::SubAnim(int i) { return i == 0 ? pblock_ : nullptr; }

IParamBlock2 *KeloFastSSS::GetParamBlockByID(short id) {
  return pblock_ != nullptr && pblock_->ID() == id ? pblock_ : nullptr;
}

RefTargetHandle KeloFastSSS::GetReference(int i) { return i == 0 ? pblock_ : nullptr; }

void KeloFastSSS::SetReference(int i, RefTargetHandle target) {
  // Null or a target of another class leaves pblock_ null, which is why the other methods test it
  // before use.
  if (i == 0)
    pblock_ = dynamic_cast<IParamBlock2 *>(target);
}

RefResult KeloFastSSS::NotifyRefChanged(const Interval &, RefTargetHandle target, PartID &, RefMessage message) {
  if (message == REFMSG_CHANGE) {
    // Makes the next Update read the whole block again, whichever parameter or map sent the
    // message.
    validity_ = NEVER;
    // Only a message from the block itself can name the parameter to redraw, and GetMap() is null
    // while no page shows the block.
    if (target != nullptr && target == pblock_ && pblock_->GetMap() != nullptr)
      pblock_->GetMap()->Invalidate(pblock_->LastNotifyParamID());
  }
  return REF_SUCCEED;
}

ReferenceTarget *KeloFastSSS::Clone(RemapDir &remap) {
  auto *copy = new KeloFastSSS();
  copy->SetName(GetName());
  BaseClone(this, copy, remap);
  // The constructor has already given the copy a default block; this replaces it with the clone of
  // the original's.
  copy->ReplaceReference(0, remap.CloneRef(pblock_));
  copy->validity_ = NEVER;
  return copy;
}

void KeloFastSSS::Update(TimeValue t, Interval &valid) {
  // Values are read again only when t lies outside the interval they were cached for.
  if (!validity_.InInterval(t) && pblock_ != nullptr) {
    // Starts as wide as possible because every read below can only narrow it. Starting from NEVER
    // would leave it empty and force a full read at each call.
    validity_ = FOREVER;
    IParamBlock2 *b = pblock_;
    FastSssParams &p = params_;
    b->GetValue(trace_depth, t, p.traceDepth, validity_);
    b->GetValue(subdivs, t, p.subdivs, validity_);
    p.bumpMap = layerMap(b, t, validity_, bump_on, bump_multiplier, bump, p.bumpOn, p.bumpMultiplier);
    b->GetValue(shallow_radius, t, p.shallowRadius, validity_);
    Color c;
    b->GetValue(shallow_color, t, c, validity_);
    p.shallowColor = coreColor(c);
    b->GetValue(color_multiplier, t, p.colorMultiplier, validity_);
    p.shallowMap = layerMap(b, t, validity_, shallow_texmap_on, shallow_texmap_multiplier, shallow_texmap,
                            p.shallowOn, p.shallowMultiplier);
    b->GetValue(diffuse_roughness, t, p.diffuseRoughness, validity_);
    b->GetValue(deep_radius, t, p.deepRadius, validity_);
    b->GetValue(deep_color, t, c, validity_);
    p.deepColor = coreColor(c);
    p.deepMap = layerMap(b, t, validity_, deep_texmap_on, deep_texmap_multiplier, deep_texmap, p.deepOn,
                         p.deepMultiplier);
    b->GetValue(back_radius, t, p.backRadius, validity_);
    b->GetValue(back_color, t, c, validity_);
    p.backColor = coreColor(c);
    p.backMap = layerMap(b, t, validity_, back_texmap_on, back_texmap_multiplier, back_texmap, p.backOn,
                         p.backMultiplier);
    float biasValue = 0.0f;
    b->GetValue(bias, t, biasValue, validity_);
    // A bias of 1 gives 2 and a bias of -1 gives 0.5. Both branches meet at 1 for a bias of 0, and
    // the divisor is above 1 for negative values, so the factor stays positive.
    p.biasFactor = biasValue >= 0.0f ? 1.0f + biasValue : 1.0f / (1.0f - biasValue);
    b->GetValue(algorithm, t, p.algorithm, validity_);
    b->GetValue(backscatter_depth, t, p.backscatterDepth, validity_);
  }
  // Outside the test, so that the caller's interval is narrowed when the cached values are reused
  // as well.
  valid &= validity_;
}

void KeloFastSSS::Reset() {
  // The cached values no longer match once the block is back at its defaults, so the next Update
  // must read them.
  validity_ = NEVER;
  classDesc().Reset(this, TRUE, TRUE);
}

Interval KeloFastSSS::Validity(TimeValue t) {
  // Update needs an interval to narrow, but this one starts empty and stays so; the answer is the
  // material's own validity_.
  Interval valid = NEVER;
  Update(t, valid);
  return validity_;
}

ParamDlg *KeloFastSSS::CreateParamDlg(HWND, IMtlParams *imp) { return new FastSssParamDlg(this, imp); }

IOResult KeloFastSSS::Save(ISave *isave) {
  // Only the base class's data goes into this chunk; the host saves the parameter block itself as
  // a reference.
  isave->BeginChunk(baseChunk);
  const IOResult base = MtlBase::Save(isave);
  isave->EndChunk();
  // A failed write may show up only in the stream's state, so both results have to be good.
  return base == IO_OK && isave->ok() ? IO_OK : IO_ERROR;
}

IOResult KeloFastSSS::Load(ILoad *iload) {
  IOResult result;
  while ((result = iload->OpenChunk()) == IO_OK) {
    // Chunks with another identifier are passed over by CloseChunk, so a file that holds
    // additional ones still loads.
    if (iload->CurChunkID() == baseChunk && MtlBase::Load(iload) != IO_OK)
      return IO_ERROR;
    if ((result = iload->CloseChunk()) != IO_OK)
      return result;
  }
  // IO_END is the normal way out of the loop, when no chunk is left; other results are passed on
  // as errors.
  return result == IO_END ? IO_OK : result;
}

Texmap *KeloFastSSS::GetSubTexmap(int i) {
  // The index is checked before the table is read, and an empty slot gives null through the cast.
  if (i < 0 || i >= NumSubTexmaps() || pblock_ == nullptr)
    return nullptr;
  return dynamic_cast<Texmap *>(pblock_->GetReferenceTarget(subTexmapParams[i]));
}

void KeloFastSSS::SetSubTexmap(int i, Texmap *map) {
  if (i >= 0 && i < NumSubTexmaps() && pblock_ != nullptr)
    pblock_->SetValue(subTexmapParams[i], 0, static_cast<ReferenceTarget *>(map));
}

std::string KeloFastSSS::GetSubTexmapSlotName(int i) {
  static const char *const names[] = {"Bump", "Shallow color", "Deep color", "Back color"};
  return i >= 0 && i < NumSubTexmaps() ? names[i] : std::string();
}

void KeloFastSSS::Shade(ShadeContext &sc) {
  // An identifier of 0 means none is set, and the context then keeps the one it has.
  if (const int id = GetGBufID())
    sc.SetGBufferID(id);
  KUtils::KRenderMtl::shade(sc);
}

// Reads the block at time 0 rather than params_, so the map settings do not depend on an earlier
// Update; without a block the answer is 0.
int KeloFastSSS::blockInt(ParamID id) const { return pblock_ != nullptr ? pblock_->GetInt(id, 0) : 0; }

void KeloFastSSS::freeShaders() {
  // Deletes only the shaders lying in the lists, so those handed out by getBSDF must have been
  // released before. Resetting the pointer and the count makes a second call harmless.
  for (int i = 0; i < threadCount_; i++)
    while (FastSssShader *shader = freeLists_[i].value) {
      freeLists_[i].value = shader->nextFree;
      delete shader;
    }
  delete[] freeLists_;
  freeLists_ = nullptr;
  threadCount_ = 0;
}

void KeloFastSSS::renderBegin(int, KUtils::KeloCore *core) {
  // Drops lists left by a render that had no renderEnd, since the thread count may differ now.
  freeShaders();
  const KUtils::KeloSequenceData *sequence = coreSequence(core);
  const int threads = sequence != nullptr ? sequence->numThreads : 0;
  if (threads > 0) {
    // The parentheses zero the slots. Without them getBSDF would follow an uninitialised list
    // head.
    freeLists_ = new ThreadSlot<FastSssShader *>[threads]();
    threadCount_ = threads;
  }
  // Set before the owners are registered, because the core creates the maps through them and
  // newMap passes this count on.
  owner1_.threadCount = owner2_.threadCount = threads;
  // Forgets the indices of an earlier render. They stay at -1 for the naive algorithm or without a
  // core, and shadeFast then finds no map.
  owner1_.mapId = owner2_.mapId = -1;
  if (params_.algorithm == FastSssParams::fast && core != nullptr) {
    auto *renderer = static_cast<KUtils::KeloRenderer *>(core);
    owner1_.mapId = renderer->registerIrradianceMap(&owner1_);
    owner2_.mapId = renderer->registerIrradianceMap(&owner2_);
  }
}

void KeloFastSSS::renderEnd(KUtils::KeloCore *) {
  freeShaders();
  renderChannels_.freeMem();
}

KUtils::BSDFSampler *KeloFastSSS::getBSDF(KUtils::KeloContext &context, bool) {
  const int thread = context.threadIndex;
  // Each thread uses only its own list, so no lock is needed. An index outside the lists gets no
  // shader, and that includes every call before renderBegin or after renderEnd.
  if (freeLists_ == nullptr || thread < 0 || thread >= threadCount_)
    return nullptr;
  FastSssShader *shader = freeLists_[thread].value;
  if (shader != nullptr) {
    freeLists_[thread].value = shader->nextFree;
    // setUp overwrites every other field but leaves this link alone, so it has to be cleared here.
    shader->nextFree = nullptr;
  } else {
    // The lists fill up on demand: a shader is created only when the thread has none to reuse.
    // Running out of memory gives null instead of an exception in a render thread.
    shader = new (std::nothrow) FastSssShader();
    if (shader == nullptr)
      return nullptr;
  }
  shader->setUp(*this, context);
  return shader;
}

void KeloFastSSS::releaseBSDF(KUtils::KeloContext &context, KUtils::BSDFSampler *sampler) {
  if (sampler == nullptr)
    return;
  auto *shader = static_cast<FastSssShader *>(sampler);
  const int thread = context.threadIndex;
  // Without a list to return to, the shader is deleted at once. After renderEnd the count is 0, so
  // a late release ends here too.
  if (thread < 0 || thread >= threadCount_) {
    delete shader;
    return;
  }
  // Put at the head of the list, so the shader released last is the next one handed out on this
  // thread.
  shader->nextFree = freeLists_[thread].value;
  freeLists_[thread].value = shader;
}
