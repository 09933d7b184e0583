// KeloFastSSS: a fast subsurface-scattering material of three coloured layers (shallow, deep and
// back). In the host it is a material with one parameter block; at render time the core shades it
// through pooled FastSssShaders, one free list per render thread, and for the "Fast" algorithm it
// registers two irradiance maps with the core renderer.
#pragma once

#include "fastsssmapowner.h"
#include "fastsssparams.h"
#include "foundation/threadslot.h"
#include "geometry/krendermtl.h"
#include "host/classdesc.h"
#include "host/mtl.h"
#include "host/paramdef.h"
#include "sobrane/table.h"

#include <string>

class FastSssShader;
class IParamBlock2;

inline const Class_ID KeloFastSSSClassId(0x5c007c6f, 0x10cd7b63);

// The plug-in's one class descriptor.
ClassDesc2 *GetKeloFastSSSDesc();
// The module instance that the DLL entry keeps.
HINSTANCE dermalyInstance();

class KeloFastSSS : public Mtl, public KUtils::KRenderMtl {
public:
  // Parameter identifiers of the block, by internal name.
  enum Param : ParamID {
    shallow_radius = 0,
    subdivs = 1,
    shallow_color = 2,
    bump = 3,
    bump_on = 4,
    bump_multiplier = 5,
    trace_depth = 6,
    bias = 7,
    shallow_texmap = 8,
    shallow_texmap_on = 9,
    shallow_texmap_multiplier = 10,
    color_multiplier = 11,
    deep_radius = 12,
    deep_color = 13,
    deep_filter_multiplier = 14,
    deep_texmap = 15,
    deep_texmap_on = 16,
    deep_texmap_multiplier = 17,
    algorithm = 18,
    diffuse_roughness = 19,
    prepass_rate = 20,
    backscatter_depth = 21,
    back_radius = 22,
    back_color = 23,
    back_texmap = 24,
    back_texmap_on = 25,
    back_texmap_multiplier = 26,
    interpolation_samples = 27,
  };
  static constexpr BlockID blockId = 0;
  static constexpr USHORT baseChunk = 0x4000;

  KeloFastSSS();
  ~KeloFastSSS() override;

  void GetClassName(std::string &name) override { name = "KeloFastSSS"; }
  Class_ID ClassID() override { return KeloFastSSSClassId; }
  void *GetInterface(ULONG id) override;
  using Mtl::GetInterface;

  int NumSubs() override { return 1; }
  Animatable *SubAnim(int i) override;
  std::string SubAnimName(int i) override { return i == 0 ? "Params" : std::string(); }
  int SubNumToRefNum(int subNum) override { return subNum; }
  int NumParamBlocks() override { return 1; }
  IParamBlock2 *GetParamBlock(int i) override { return i == 0 ? pblock_ : nullptr; }
  IParamBlock2 *GetParamBlockByID(short id) override;
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
  RefResult NotifyRefChanged(const Interval &changeInt, RefTargetHandle target, PartID &partID,
                             RefMessage message) override;
  // A new material with a clone of the block; its cached values and free lists start empty.
  ReferenceTarget *Clone(RemapDir &remap) override;
  // Reads the block at t when t lies outside the cached validity; valid is narrowed to it.
  void Update(TimeValue t, Interval &valid) override;
  void Reset() override;
  Interval Validity(TimeValue t) override;
  ParamDlg *CreateParamDlg(HWND hwMtlEdit, IMtlParams *imp) override;
  // The host base inside chunk 0x4000; IO_ERROR when a write fails.
  IOResult Save(ISave *isave) override;
  // Chunk 0x4000 is the host base, others are skipped; the first error ends the load.
  IOResult Load(ILoad *iload) override;

  int NumSubTexmaps() override { return 4; }
  // 0 bump, 1 shallow, 2 deep, 3 back colour; the block's maps at time 0.
  Texmap *GetSubTexmap(int i) override;
  void SetSubTexmap(int i, Texmap *map) override;
  std::string GetSubTexmapSlotName(int i) override;

  Color GetAmbient(int = 0, BOOL = FALSE) override { return Color(); }
  Color GetDiffuse(int = 0, BOOL = FALSE) override { return Color(); }
  Color GetSpecular(int = 0, BOOL = FALSE) override { return Color(); }
  float GetShininess(int = 0, BOOL = FALSE) override { return 0.0f; }
  float GetShinStr(int = 0, BOOL = FALSE) override { return 0.0f; }
  float GetXParency(int = 0, BOOL = FALSE) override { return 0.0f; }
  void SetAmbient(const Color &, TimeValue) override {}
  void SetDiffuse(const Color &, TimeValue) override {}
  void SetSpecular(const Color &, TimeValue) override {}
  void SetShininess(float, TimeValue) override {}

  // Sets the G-buffer id, then shades through the renderer's native path.
  void Shade(ShadeContext &sc) override;

  // Makes one empty free list per render thread and, for "Fast", registers both map owners.
  void renderBegin(int time, KUtils::KeloCore *core) override;
  // Frees the idle shaders and the channel list.
  void renderEnd(KUtils::KeloCore *core) override;
  // A shader from the context's thread list, set up for the hit; null before renderBegin.
  KUtils::BSDFSampler *getBSDF(KUtils::KeloContext &context, bool flag) override;
  void releaseBSDF(KUtils::KeloContext &context, KUtils::BSDFSampler *bsdf) override;
  void addRenderChannel(int channelIndex) override { renderChannels_.append(channelIndex); }
  KUtils::KeloVolume *getVolume(KUtils::KeloContext &) override { return nullptr; }

  // The block's integer parameter at time 0.
  int blockInt(ParamID id) const;
  const FastSssParams &params() const { return params_; }
  const KUtils::Table<int, 100> &renderChannelList() const { return renderChannels_; }
  FastSssMapOwner &mapOwner(int i) { return i == 0 ? owner1_ : owner2_; }
  int threadCount() const { return threadCount_; }
  bool validityEmpty() const { return validity_.Empty(); }

private:
  class SubMap : public ISubMap {
  public:
    explicit SubMap(KeloFastSSS &mtl) : mtl_(mtl) {}
    int NumSubTexmaps() override { return mtl_.NumSubTexmaps(); }
    Texmap *GetSubTexmap(int i) override { return mtl_.GetSubTexmap(i); }
    int MapSlotType(int) override { return MAPSLOT_TEXTURE; }
    void SetSubTexmap(int i, Texmap *map) override { mtl_.SetSubTexmap(i, map); }
    int SubTexmapOn(int) override { return 1; }
    std::string GetSubTexmapSlotName(int i) override { return mtl_.GetSubTexmapSlotName(i); }
    BOOL SetDlgThing(ParamDlg *) override { return FALSE; }
    ReferenceTarget *GetRefTarget() override { return &mtl_; }

  private:
    KeloFastSSS &mtl_;
  };

  void freeShaders();

  SubMap subMap_{*this};
  ThreadSlot<FastSssShader *> *freeLists_ = nullptr;
  int threadCount_ = 0;
  KUtils::Table<int, 100> renderChannels_;
  Interval validity_ = NEVER;
  FastSssParams params_;
  FastSssMapOwner owner1_{*this};
  FastSssMapOwner owner2_{*this};
  IParamBlock2 *pblock_ = nullptr;
};
