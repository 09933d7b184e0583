// The renderer's shadow type for the host's standard lights: hard shadows traced to the light's
// position, or area shadows traced to points on a box or a sphere around it. Its generators answer
// the lights' shadow queries inside this renderer's ray contexts.
#pragma once

#include "host/shadowtype.h"

class ClassDesc2;
class IParamBlock2;
class IParamMap2;
class KeloShadowParamDlg;
class ParamBlockDesc2;

// Parameter ids of the block "params".
enum KeloShadowParam {
  shadow_spin = 0,
  shadow_areaShadow = 1,
  shadow_areaShadowType = 2,
  shadow_usize = 3,
  shadow_vsize = 4,
  shadow_wsize = 5,
  shadow_notUsed1 = 6,
  shadow_subdivs = 7,
  shadow_transparentShadows = 8,
  shadow_bias = 9,
  shadow_notUsed2 = 10,
  shadow_smoothShadows = 11,
};

// Values of areaShadowType that have a query.
enum AreaShadowType { areaShadowBox = 0, areaShadowSphere = 1 };

// The class descriptor: entry 2 of quilmar's class table.
ClassDesc2* GetKeloShadowDesc();
// The description of the block "params".
ParamBlockDesc2* keloShadowParamBlockDesc();

class KeloShadow : public ShadowType {
public:
  // With the parameter block at its defaults.
  KeloShadow();
  // Detaches an open rollout first, so that it neither shows the freed block nor calls back.
  ~KeloShadow() override;

  // A rollout "KeloShadows params" over the block, remembered until it is closed; one already
  // open is detached first.
  ShadowParamDlg* CreateShadowParamDlg(Interface* ip) override;
  // A generator for the light's descriptor; flags SHAD_PARALLEL for a direct light.
  ShadowGenerator* CreateShadowGenerator(LightObject* light, ObjLightDesc* desc, ULONG flags) override;
  // The shadow type itself for 0x66b073ea and 0x2f96f73.
  void* GetInterface(ULONG id) override;
  using ShadowType::GetInterface;

  Class_ID ClassID() override;
  void GetClassName(std::string& name) override;
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
  int NumSubs() override { return 1; }
  Animatable* SubAnim(int i) override;
  std::string SubAnimName(int i) override;
  int NumParamBlocks() override { return 1; }
  IParamBlock2* GetParamBlock(int i) override;
  IParamBlock2* GetParamBlockByID(short id) override;
  // REFMSG_CHANGE refreshes the open rollouts of the block; always REF_SUCCEED.
  RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                             RefMessage message) override;
  // Nothing of its own: the block is saved as reference 0.
  IOResult Save(ISave* isave) override;
  IOResult Load(ILoad* iload) override;
  // A new shadow type with a clone of the block.
  ReferenceTarget* Clone(RemapDir& remap) override;

  IParamBlock2* pblock = nullptr;

private:
  friend class KeloShadowParamDlg;
  KeloShadowParamDlg* dialog = nullptr;
};

// The open rollout of a shadow type.
class KeloShadowParamDlg final : public ShadowParamDlg {
public:
  KeloShadowParamDlg(KeloShadow* shadow, Interface* ip);
  // Closes the rollout, tells the shadow type and frees the dialog.
  void DeleteThis() override;
  // The shadow type is going away: the rollout closes now, the dialog stays until DeleteThis.
  void detach();

  KeloShadow* shadow;
  Interface* ip;
  IParamMap2* map;

private:
  ~KeloShadowParamDlg() = default;
};
