// KeloMtl, the renderer's main material as the host sees it: six parameter blocks (and, until a
// scene of the oldest layout is converted, its legacy block), 13 map slots, saving, loading and
// conversion, cloning, and the values that Update caches for shading.
#pragma once

#include "geometry/krendermtl.h"
#include "geometry/weightedshademtl.h"
#include "host/mtl.h"
#include "materials/brdfpool.h"
#include "materials/kelomtlcache.h"
#include "materials/kelomtlinterpolation.h"
#include "materials/kelomtlparams.h"
#include "materials/kelomtlrollouts.h"
#include "materials/kelomtlvolume.h"
#include "sobrane/table.h"

class IParamBlock2;
class RayContext;
class TexHandle;

// Ids of GetInterface that every plug-in class of the renderer answers with the object itself.
constexpr ULONG keloObjectInterfaceIdA = 0x66b073ea;
constexpr ULONG keloObjectInterfaceIdB = 0x2f96f73;

// Shading: the host's Shade and the weighted matte entry run a BRDF of the material's kind made
// for the call; the core and the render instances take pooled BRDFs, one free list per render
// thread, through the KRenderMtl part (kelomtlshading.cpp).
class KeloMtl : public Mtl, public KUtils::KRenderMtl, public WeightedShadeMtl {
public:
  // Chunks of the material's own data.
  static constexpr USHORT baseChunk = 0x5431;
  static constexpr USHORT convertedChunk = 0x1328;

  // A material of the six-block layout with every parameter at its default.
  KeloMtl();
  ~KeloMtl() override;

  void GetClassName(std::string &name) override { name = "KeloMtl"; }
  Class_ID ClassID() override { return KeloMtlClassId; }
  void *GetInterface(ULONG id) override;
  using Mtl::GetInterface;

  // 19 (blocks 1-6, then the 13 maps), or 14 for an unconverted scene (the legacy block "Params",
  // then the maps); "<?}" names any other index.
  int NumSubs() override;
  Animatable *SubAnim(int i) override;
  std::string SubAnimName(int i) override;
  int SubNumToRefNum(int subNum) override;
  // Blocks 1-6 (or the legacy block alone); by id the last matching one, else block 1.
  int NumParamBlocks() override;
  IParamBlock2 *GetParamBlock(int i) override;
  IParamBlock2 *GetParamBlockByID(short id) override;

  int NumRefs() override { return kelomtl::refCount; }
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
  RefResult NotifyRefChanged(const Interval &changeInt, RefTargetHandle target, PartID &partID,
                             RefMessage message) override;

  // Material-editor renders (RENDERBEGIN_IN_MEDIT) do not tell the dependents; both answer 1.
  int RenderBegin(TimeValue t, ULONG flags) override;
  int RenderEnd(TimeValue t) override;

  // The host base in chunk 0x5431, then convertedParams in 0x1328; IO_ERROR when a chunk cannot
  // be written.
  IOResult Save(ISave *isave) override;
  // Either layout; registers the conversion that runs once the scene has loaded.
  IOResult Load(ILoad *iload) override;
  ReferenceTarget *Clone(RemapDir &remap) override;
  void Reset() override;

  void Update(TimeValue t, Interval &valid) override;
  Interval Validity(TimeValue t) override;
  ULONG LocalRequirements(int subMtlNum) override;
  // Maps that are on and not at a zero multiplier (the environment whatever its multiplier); the
  // bump map gives the bump set for both sets.
  void MappingsRequired(int subMtlNum, BitArray &mapreq, BitArray &bumpreq) override;
  // Keeps the editor window, lets the descriptor make the six rollouts (the last four rolled
  // up until the user opens them), restores their open state and applies the enable rules.
  ParamDlg *CreateParamDlg(HWND hwMtlEdit, IMtlParams *imp) override;

  int NumSubTexmaps() override;
  Texmap *GetSubTexmap(int i) override;
  void SetSubTexmap(int i, Texmap *map) override;
  std::string GetSubTexmapSlotName(int i) override;

  Color GetAmbient(int = 0, BOOL = FALSE) override { return Color(); }
  Color GetDiffuse(int = 0, BOOL = FALSE) override { return cache_.diffuse; }
  Color GetSpecular(int = 0, BOOL = FALSE) override { return cache_.reflection; }
  float GetShininess(int = 0, BOOL = FALSE) override { return cache_.reflection_glossiness; }
  float GetShinStr(int = 0, BOOL = FALSE) override { return 1.0f; }
  float GetXParency(int = 0, BOOL = FALSE) override;
  Color GetSelfIllumColor(int = 0, BOOL = FALSE) override { return Color(); }
  float GetSelfIllum(int = 0, BOOL = FALSE) override { return 0.0f; }
  float WireSize(int = 0, BOOL = FALSE) override { return 1.0f; }
  void SetAmbient(const Color &, TimeValue) override {}
  void SetDiffuse(const Color &c, TimeValue t) override;
  void SetSpecular(const Color &c, TimeValue t) override;
  void SetShininess(float v, TimeValue t) override;

  // Only in this renderer's ray context with a render global context; other shade contexts get no
  // output. A hit whose opacity is below 1e-6 is fully transparent.
  void Shade(ShadeContext &sc) override;
  // The displacement map's mono value times its multiplier / 100 while it is on; else 0.
  float EvalDisplacement(ShadeContext &sc) override;
  Interval DisplacementValidity(TimeValue t) override;

  // Interactive viewports show the diffuse map as one texture, made again when its validity ends
  // or the material changes.
  BOOL SupportTexDisplay() override { return TRUE; }
  BOOL SupportsMultiMapsInViewport() override { return TRUE; }
  // Off drops the texture.
  void ActivateTexDisplay(BOOL onoff) override;
  void SetupGfxMultiMaps(TimeValue t, Material *mtl, MtlMakerCallback &cb) override;
  void renderBegin(int time, KUtils::KeloCore *core) override;
  void renderEnd(KUtils::KeloCore *core) override;
  // A pooled BRDF of the material's kind set up for the hit (bit 0 of flags: not two-sided); none
  // below opacity 1e-6, for a kind outside 0-2 and outside a render.
  KUtils::BSDFSampler *getBSDF(KUtils::KeloContext &context, bool flags) override;
  // Back onto the free list of the calling thread; none is ignored.
  void releaseBSDF(KUtils::KeloContext &context, KUtils::BSDFSampler *bsdf) override;
  void addRenderChannel(int channelIndex) override;
  // The interior volume; none while the cached IOR is 1 and there is no fog.
  KUtils::KeloVolume *getVolume(KUtils::KeloContext &context) override;

  // The opacity map's blend at the hit, 0 to 1; 1 without an opacity map.
  float opacity(RayContext &context);
  // Shades the hit with a BRDF of the cached kind made for the call (nothing for a kind outside
  // 0-2); colour and transparency receive the context's result. With weights (reflection and
  // refraction amounts) the three weighted outputs receive the weighted reflection, refraction
  // and black parts instead of the full shading.
  void shade(RayContext &context, Color &colour, Color &transparency, const float *weights,
             KUtils::Color *weightedOutputs, float opacity);
  // The matte evaluation's entry: shade at opacity 1 with the two weights into the three outputs.
  void shadeWeighted(RayContext &context, const float weights[2], KUtils::Color outputs[3]) override;
  // Fills the BRDF's inputs from the cache, the maps and the context, in the order the maps are
  // evaluated; the context's normal is as before when it returns.
  void setupBRDF(RayContext &context, MtlBRDF &brdf, float opacity, int noTwoSided);
  // The parameter colour blended with the slot's map at the hit (skipped: the colour alone).
  KUtils::Color evalColorParam(RayContext &context, const Color &colour, int slot, bool skipMap);
  // The render-channel indices that the material writes its total to.
  const KUtils::Table<int, 100> &renderChannelList() const { return renderChannels_; }

  // The holders of the glossy reflection and refraction interpolation maps.
  InterpolationMapHolder &reflectInterpolation() { return reflectMap_; }
  InterpolationMapHolder &refractInterpolation() { return refractMap_; }

  // What Update cached at its last read.
  const KeloMtlCache &cache() const { return cache_; }
  int isConverted() const { return convertedParams; }
  // The editor window that CreateParamDlg was given; null before.
  HWND editorWindow() const { return editorWindow_; }
  // While the Basic parameters rollout shows the material: captions of its small map buttons
  // (" " no map, "m" map off, "M" map on, at the host's time), and the controls that its
  // switches enable.
  void refreshMapButtons();
  void applyEnableRules();
  DADMgr *mapButtonDADMgr() { return &dadMgr_; }

private:
  class SubMap : public ISubMap {
  public:
    explicit SubMap(KeloMtl &mtl) : mtl_(mtl) {}
    int NumSubTexmaps() override { return kelomtl::slotCount; }
    Texmap *GetSubTexmap(int i) override;
    int MapSlotType(int i) override;
    void SetSubTexmap(int i, Texmap *map) override;
    int SubTexmapOn(int) override { return 1; }
    std::string GetSubTexmapSlotName(int i) override;
    BOOL SetDlgThing(ParamDlg *dlg) override;
    ReferenceTarget *GetRefTarget() override;

  private:
    KeloMtl &mtl_;
    ParamDlg *dialog_ = nullptr;
  };

  friend class KeloMtlPostLoad;

  IParamBlock2 *block(int blockId) const { return blocks_[blockId]; }
  // The slot's map while it takes part: present, on and (but the environment) at a multiplier
  // off zero, as Update last read them.
  Texmap *activeMap(int slot) const;
  // Reads the four values that the interpolation maps use again, when the current renderer is
  // this renderer, and registers the maps that a render with reflection and refraction uses.
  void refreshForRenderer(TimeValue t);
  // Moves the legacy block's values and keys into the six blocks and drops it.
  void convertLegacyParams();
  void shadeBRDF(MtlBRDF &brdf, RayContext &context, const float *weights, KUtils::Color *weightedOutputs,
                 float opacity);
  float evalGlossinessParam(RayContext &context, float glossiness, int slot, bool skipMap);
  float evalIORParam(RayContext &context, float ior, int slot);
  // The unit bumped normal of the hit, or false when the map's perturbation or the bumped normal
  // is unusable (logged).
  bool bumpedNormal(RayContext &context, Texmap *map, float scale, KUtils::Vector &normal);
  // Logs "Texture ... caused an exception." for map.
  void warnTexmapException(RayContext &context, Texmap *map);
  // What the rollouts show of a change of block blockId (-1 for another target).
  void showChange(int blockId);
  void showMapChange();
  void discardViewportTexture();

  SubMap subMap_{*this};
  KeloMtlDADMgr dadMgr_{*this};
  // blocks_[0] is the legacy block, blocks_[1..6] the six blocks.
  IParamBlock2 *blocks_[kelomtl::blockCount + 1] = {};
  Texmap *maps_[kelomtl::slotCount] = {};
  int mapOn[kelomtl::slotCount];
  float mapAmount[kelomtl::slotCount];
  KeloMtlCache cache_;
  int convertedParams = 0;
  HWND editorWindow_ = nullptr;
  Interval validity;
  int firstUpdateDone = 0;
  TexHandle *viewportTexture_ = nullptr;
  Interval viewportValid_;
  BRDFPool<PhongBRDF> phongPool;
  BRDFPool<BlinnBRDF> blinnPool;
  BRDFPool<WardBRDF> wardPool;
  KUtils::Table<int, 100> renderChannels_;
  KeloMtlVolume volume_{*this};
  InterpolationMapHolder reflectMap_{*this,
                                     {kelomtl::reflectInterpolationBlockId, kelomtl::reflect_colorThreshold,
                                      kelomtl::reflect_normalThreshold, kelomtl::reflect_interpSamples,
                                      kelomtl::reflect_minRate, kelomtl::reflect_maxRate}};
  InterpolationMapHolder refractMap_{*this,
                                     {kelomtl::refractInterpolationBlockId, kelomtl::refract_colorThreshold,
                                      kelomtl::refract_normalThreshold, kelomtl::refract_interpSamples,
                                      kelomtl::refract_minRate, kelomtl::refract_maxRate}};
};
