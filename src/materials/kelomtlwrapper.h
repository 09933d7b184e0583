// KeloMtlWrapper: a material that shades through one base material and gives the surfaces that
// use it their own render properties (GI and caustics participation, matte behaviour). While a
// surface is shaded through it, its SurfaceProperties record takes the object's place in the
// ray context.
#pragma once

#include "geometry/surfaceproperties.h"
#include "host/classdesc.h"
#include "host/mtl.h"
#include "host/paramdef.h"
#include "materials/nosubmaps.h"

class IParamBlock2;

inline const Class_ID KeloMtlWrapperClassId(0x409517df, 0x3a5f44b6);

// "KeloMtlWrapper": the descriptor that quilmar's class table answers for index 4.
ClassDesc2 *GetKeloMtlWrapperDesc();

class KeloMtlWrapper : public Mtl {
public:
  static constexpr BlockID blockId = 0;
  enum ParamId : ParamID {
    baseMtl,
    generateGI,
    generateGIMult,
    receiveGI,
    receiveGIMult,
    generateCaustics,
    receiveCaustics,
    causticsMult,
    matteSurface,
    alphaContribution,
    matte_shadows,
    matte_shadowsAffectAlpha,
    matte_shadowColor,
    matte_shadowBrightness,
    matte_reflectionMultiplier,
    matte_refractionMultiplier,
    matte_giMultiplier,
    matte_noGIOnOtherMattes,
    matte_giSurfaceID,
  };
  enum RefId { blockRef, baseRef };
  static constexpr USHORT baseChunk = 0x4000;

  KeloMtlWrapper();

  void GetClassName(std::string &name) override { name = "KeloMtlWrapper"; }
  Class_ID ClassID() override { return KeloMtlWrapperClassId; }
  void *GetInterface(ULONG id) override;
  using Mtl::GetInterface;

  int NumSubs() override { return 2; }
  Animatable *SubAnim(int i) override { return GetReference(i); }
  std::string SubAnimName(int i) override;
  int NumParamBlocks() override { return 1; }
  IParamBlock2 *GetParamBlock(int i) override { return i == 0 ? pblock_ : nullptr; }
  IParamBlock2 *GetParamBlockByID(short id) override { return id == blockId ? pblock_ : nullptr; }
  int NumRefs() override { return 2; }
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
  RefResult NotifyRefChanged(const Interval &changeInt, RefTargetHandle target, PartID &partID,
                             RefMessage message) override;

  int NumSubMtls() override { return 1; }
  Mtl *GetSubMtl(int i) override { return i == 0 ? base_ : nullptr; }
  // Replaces the base material for sub-material 0; ignored for any other.
  void SetSubMtl(int i, Mtl *mtl) override;
  std::string GetSubMtlSlotName(int i) override { return i == 0 ? "BaseMtl" : std::string(); }

  void Update(TimeValue t, Interval &valid) override;
  Interval Validity(TimeValue t) override;
  void Reset() override;
  // The base material's requirements with MTLREQ_TRANSP; MTLREQ_TRANSP alone without a base.
  ULONG Requirements(int subMtlNum) override;
  ParamDlg *CreateParamDlg(HWND hwMtlEdit, IMtlParams *imp) override;

  // Shades nothing without a base material or outside a ray context of the renderer.
  void Shade(ShadeContext &sc) override;

  // The base material's answers; black, 0 or false without one.
  Color GetAmbient(int mtlNum = 0, BOOL backFace = FALSE) override;
  Color GetDiffuse(int mtlNum = 0, BOOL backFace = FALSE) override;
  Color GetSpecular(int mtlNum = 0, BOOL backFace = FALSE) override;
  float GetShininess(int mtlNum = 0, BOOL backFace = FALSE) override;
  float GetShinStr(int mtlNum = 0, BOOL backFace = FALSE) override;
  float GetXParency(int mtlNum = 0, BOOL backFace = FALSE) override;
  Color GetSelfIllumColor(int mtlNum = 0, BOOL backFace = FALSE) override;
  float GetSelfIllum(int mtlNum = 0, BOOL backFace = FALSE) override;
  BOOL GetSelfIllumColorOn(int mtlNum = 0, BOOL backFace = FALSE) override;
  float WireSize(int mtlNum = 0, BOOL backFace = FALSE) override;
  float EvalDisplacement(ShadeContext &sc) override;
  // FOREVER narrowed by the base material's.
  Interval DisplacementValidity(TimeValue t) override;

  IOResult Save(ISave *isave) override;
  IOResult Load(ILoad *iload) override;
  ReferenceTarget *Clone(RemapDir &remap) override;

  // The record that Update fills and Shade hands to the context; it answers
  // KUtils::SurfacePropertiesInterfaceId itself.
  KUtils::SurfaceProperties &surfaceProperties() { return properties_; }

private:
  NoSubMaps subMaps_{*this};
  IParamBlock2 *pblock_ = nullptr;
  Mtl *base_ = nullptr;
  Interval validity_ = NEVER;
  ULONG baseRequirements_ = 0;
  KUtils::SurfaceProperties properties_;
};
