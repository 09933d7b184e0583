// KeloMap: the reflect/refract map. Put into a host material's reflection or refraction slot,
// it returns the colour seen by a ray that the renderer traces from the shading point along the
// context's view direction (which the material sets to the mirrored or refracted one): sharp or
// glossy, filtered, limited by depth and weight, with an exit colour, fog for refraction and an
// optional environment of its own. Outside the renderer's ray context it is black and
// transparent.
#pragma once

#include "host/classdesc.h"
#include "host/mtl.h"
#include "host/paramdef.h"
#include "materials/forwardingsubmaps.h"
#include "sobrane/color.h"

class IParamBlock2;
class RayContext;

inline const Class_ID KeloMapClassId(0x3c8dd69c, 0x50b00b5);

// "KeloMap": the descriptor that quilmar's class table answers for index 1.
ClassDesc2 *GetKeloMapDesc();

class KeloMap : public Texmap {
public:
  static constexpr BlockID blockId = 0;
  enum ParamId : ParamID {
    spin,
    type,
    reflect_backSide,
    notUsed3,
    fog_color,
    reflect_glossy,
    notUsed6,
    reflect_glossiness,
    reflect_subdivs,
    notUsed9,
    notUsed10,
    reflect_color,
    reflect_maxDepth,
    shadows,  // stored as "notUsed": lets shadow rays through the refraction
    notUsed14,
    fogMultiplier,
    refract_glossy,
    refract_glossiness,
    refract_subdivs,
    notUsed19,
    refract_color,
    refract_maxDepth,
    notUsed22,
    reflect_exitColor,
    refract_exitColor,
    reflect_cutOff,
    refract_cutOff,
    reflect_filterMap,
    reflect_filterMapOn,
    refract_filterMap,
    refract_filterMapOn,
    notUsed31,
    ReflectDegrade,
    RefractDegrade,
    notUsed34,
    notUsed35,
    EnvironmentMap,
    EnvironmentMapOn,
    notUsed39 = 39,
  };
  enum RefId { blockRef, emptyRef, reflectFilterRef, refractFilterRef, environmentRef };
  static constexpr USHORT baseChunk = 0x1000;

  KeloMap();

  void GetClassName(std::string &name) override { name = "KeloMap"; }
  Class_ID ClassID() override { return KeloMapClassId; }
  void *GetInterface(ULONG id) override;
  using Texmap::GetInterface;

  int NumSubs() override { return 5; }
  Animatable *SubAnim(int i) override { return GetReference(i); }
  std::string SubAnimName(int i) override;
  int NumParamBlocks() override { return 1; }
  IParamBlock2 *GetParamBlock(int i) override { return i == 0 ? pblock_ : nullptr; }
  IParamBlock2 *GetParamBlockByID(short id) override { return id == blockId ? pblock_ : nullptr; }
  int NumRefs() override { return 5; }
  RefTargetHandle GetReference(int i) override;
  // Reference 1 stays empty.
  void SetReference(int i, RefTargetHandle target) override;
  RefResult NotifyRefChanged(const Interval &changeInt, RefTargetHandle target, PartID &partID,
                             RefMessage message) override;

  int NumSubTexmaps() override { return 3; }
  Texmap *GetSubTexmap(int i) override { return i >= 0 && i < 3 ? maps_[i] : nullptr; }
  void SetSubTexmap(int i, Texmap *map) override;

  void Update(TimeValue t, Interval &valid) override;
  Interval Validity(TimeValue t) override;
  void Reset() override;

  AColor EvalColor(ShadeContext &sc) override;
  Point3 EvalNormalPerturb(ShadeContext &) override { return Point3(); }
  ParamDlg *CreateParamDlg(HWND hwMtlEdit, IMtlParams *imp) override;

  IOResult Save(ISave *isave) override;
  IOResult Load(ILoad *iload) override;
  ReferenceTarget *Clone(RemapDir &remap) override;

  // The cached values of the last Update.
  const KUtils::Color &processedFog() const { return fog_; }
  bool hasFog() const { return fogOn_; }
  int reflectMaxDepth() const { return reflect_.maxDepth; }
  int refractMaxDepth() const { return refract_.maxDepth; }
  float reflectCutOffSqr() const { return reflect_.cutOffSqr; }

private:
  // What Update caches of one direction.
  struct Side {
    KUtils::Color color{1.0f, 1.0f, 1.0f};
    KUtils::Color exitColor{0.0f, 0.0f, 0.0f};
    int glossy = 0;
    float glossiness = 100.0f;
    int subdivs = 50;
    int maxDepth = 5;
    float cutOffSqr = 0.01f;
    Texmap *filterMap = nullptr;
    int filterMapOn = 1;
  };

  void readSide(Side &side, TimeValue t, ParamID color, ParamID exit, ParamID glossy, ParamID glossiness,
                ParamID subdivs, ParamID cutOff, ParamID filterMap, ParamID filterMapOn);
  KUtils::Color filterOf(const Side &side, ShadeContext &sc) const;
  // fog^d, each channel.
  KUtils::Color fogOver(float distance) const;
  AColor reflect(RayContext &rc);
  AColor refract(RayContext &rc);
  KUtils::Color glossyReflection(RayContext &rc, const KUtils::Color &filter);
  KUtils::Color refractionColor(RayContext &rc, const KUtils::Color &filter);
  KUtils::Color glossyRefraction(RayContext &rc, RayContext &spawned, const KUtils::Color &filter);
  void overrideEnvironment(RayContext &spawned) const;
  // Ray weight below the cut-off, never for photon rays.
  bool belowCutOff(const RayContext &rc, const Side &side) const;

  ForwardingSubMaps subMaps_{*this};
  IParamBlock2 *pblock_ = nullptr;
  Texmap *maps_[3] = {};
  Interval validity_ = NEVER;
  int type_ = 0;
  Texmap *environment_ = nullptr;
  int environmentOn_ = 1;
  int backSide_ = 0;
  Side reflect_, refract_;
  KUtils::Color fog_{1.0f, 1.0f, 1.0f};
  bool fogOn_ = false;
  int shadows_ = 0;
};
