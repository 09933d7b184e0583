// KeloLightMtl: a material that makes a surface glow. Its colour, replaced by a colour map where
// the map is opaque, times a multiplier, is the hit's whole result; an opacity map makes it partly
// transparent and a switch lets the back of the surface glow too. The core shades it through
// pooled LightMtlBSDFs, one free list per render thread.
#pragma once

#include "foundation/threadslot.h"
#include "geometry/krendermtl.h"
#include "host/classdesc.h"
#include "host/mtl.h"
#include "host/paramdef.h"
#include "materials/lightmtlbsdf.h"
#include "sobrane/table.h"

class IParamBlock2;

inline const Class_ID KeloLightMtlClassId(0x7ccf263e, 0x3f5b39b9);

// "KeloLightMtl": the descriptor that quilmar's class table answers for index 10.
ClassDesc2 *GetKeloLightMtlDesc();

class KeloLightMtl : public Mtl, public KUtils::KRenderMtl {
public:
  enum Param : ParamID { color, multiplier, texmap, texmapOnParam, twoSidedParam, opacityTexmap, opacityTexmapOnParam };
  static constexpr BlockID blockId = 0;
  enum Ref { blockRef, colorMapRef, opacityMapRef, refCount };
  static constexpr USHORT baseChunk = 0x5431;
  static constexpr USHORT versionChunk = 0x5432;
  static constexpr int currentVersion = 2;

  KeloLightMtl();
  ~KeloLightMtl() override;

  void GetClassName(std::string &name) override { name = "KeloLightMtl"; }
  Class_ID ClassID() override { return KeloLightMtlClassId; }
  void *GetInterface(ULONG id) override;
  using Mtl::GetInterface;

  int NumSubs() override { return refCount; }
  Animatable *SubAnim(int i) override { return GetReference(i); }
  std::string SubAnimName(int i) override;
  int SubNumToRefNum(int subNum) override { return subNum; }
  int NumParamBlocks() override { return 1; }
  IParamBlock2 *GetParamBlock(int) override { return pblock_; }
  IParamBlock2 *GetParamBlockByID(short id) override;
  int NumRefs() override { return refCount; }
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
  RefResult NotifyRefChanged(const Interval &changeInt, RefTargetHandle target, PartID &partID,
                             RefMessage message) override;
  // A version-2 copy unless the original is older: an old one keeps its percent multiplier.
  ReferenceTarget *Clone(RemapDir &remap) override;
  void Update(TimeValue t, Interval &valid) override;
  void Reset() override;
  Interval Validity(TimeValue t) override;
  // Keeps the editor window and builds the rollout, open or rolled up as the user left it.
  ParamDlg *CreateParamDlg(HWND hwMtlEdit, IMtlParams *imp) override;
  // The host base in 0x5431, the version in 0x5432; IO_ERROR when a write fails.
  IOResult Save(ISave *isave) override;
  // A scene without a version chunk loads as version 0; a failed or short version read fails.
  IOResult Load(ILoad *iload) override;

  int NumSubTexmaps() override { return 2; }
  Texmap *GetSubTexmap(int i) override { return i == 0 ? colorMap_ : i == 1 ? opacityMap_ : nullptr; }
  void SetSubTexmap(int i, Texmap *map) override;
  std::string GetSubTexmapSlotName(int i) override;

  Color GetAmbient(int = 0, BOOL = FALSE) override { return Color(); }
  Color GetDiffuse(int = 0, BOOL = FALSE) override { return Color(); }
  Color GetSpecular(int = 0, BOOL = FALSE) override { return Color(); }
  float GetShininess(int = 0, BOOL = FALSE) override { return 0.0f; }
  float GetShinStr(int = 0, BOOL = FALSE) override { return 0.0f; }
  float GetXParency(int = 0, BOOL = FALSE) override { return 0.0f; }
  Color GetSelfIllumColor(int = 0, BOOL = FALSE) override { return lightColor_; }
  float GetSelfIllum(int = 0, BOOL = FALSE) override { return multiplier_; }
  void SetAmbient(const Color &, TimeValue) override {}
  void SetDiffuse(const Color &, TimeValue) override {}
  void SetSpecular(const Color &, TimeValue) override {}
  void SetShininess(float, TimeValue) override {}

  void Shade(ShadeContext &sc) override;

  void renderBegin(int time, KUtils::KeloCore *core) override;
  void renderEnd(KUtils::KeloCore *core) override;
  // A pooled BSDF set up for the hit; none outside a render.
  KUtils::BSDFSampler *getBSDF(KUtils::KeloContext &context, bool flags) override;
  void releaseBSDF(KUtils::KeloContext &context, KUtils::BSDFSampler *bsdf) override;
  void addRenderChannel(int channelIndex) override { renderChannels_.append(channelIndex); }
  KUtils::KeloVolume *getVolume(KUtils::KeloContext &) override { return nullptr; }

  int version() const { return version_; }
  const KUtils::Table<int, 100> &renderChannelList() const { return renderChannels_; }
  HWND editorWindow() const { return editorWindow_; }

private:
  class SubMap : public ISubMap {
  public:
    explicit SubMap(KeloLightMtl &mtl) : mtl_(mtl) {}
    int NumSubTexmaps() override { return mtl_.NumSubTexmaps(); }
    Texmap *GetSubTexmap(int i) override { return mtl_.GetSubTexmap(i); }
    int MapSlotType(int) override { return MAPSLOT_TEXTURE; }
    void SetSubTexmap(int i, Texmap *map) override { mtl_.SetSubTexmap(i, map); }
    int SubTexmapOn(int) override { return 1; }
    std::string GetSubTexmapSlotName(int i) override { return mtl_.GetSubTexmapSlotName(i); }
    BOOL SetDlgThing(ParamDlg *) override { return FALSE; }
    ReferenceTarget *GetRefTarget() override { return &mtl_; }

  private:
    KeloLightMtl &mtl_;
  };

  void freePools();

  SubMap subMap_{*this};
  int version_ = currentVersion;
  ThreadSlot<LightMtlBSDF *> *pools_ = nullptr;
  int poolCount_ = 0;
  KUtils::Table<int, 100> renderChannels_;
  IParamBlock2 *pblock_ = nullptr;
  Interval validity_ = NEVER;
  Texmap *colorMap_ = nullptr;
  Texmap *opacityMap_ = nullptr;
  int texmapOn_ = 1;
  int opacityTexmapOn_ = 1;
  Color lightColor_{1.0f, 1.0f, 1.0f};
  float multiplier_ = 100.0f;
  int twoSided_ = 0;
  HWND editorWindow_ = nullptr;
};
