// KeloSun, the sun light of azurel: the parameters of the sun and its atmosphere, an exclusion
// list, and the state of a directional light for the host. Its render side is SunLightDesc.
#pragma once

#include "azurel/sunskyparams.h"
#include "host/lightobject.h"
#include "host/paramdef.h"

class ClassDesc2;
class IParamBlock2;
class IParamMap2;

inline const Class_ID keloSunClassId(0x732c0383, 0x7d993776);

// Parameter ids of block 0, "KeloSun parameters".
enum KeloSunParam : ParamID {
  sun_enabled = 0,
  sun_turbidity = 1,
  sun_intensity_multiplier = 2,
  sun_size_multiplier = 3,
  sun_shadow_subdivs = 4,
  sun_ozone = 5,
  sun_shadow_bias = 6,
  sun_photon_emit_radius = 7,
  sun_water_vapour = 8,
  sun_invisible = 9,
  sun_converted_flag = 10,   // set when an older scene is converted; read by nothing here
  sun_lighting_units = 11,   // likewise
};

ClassDesc2* GetKeloSunDesc();

// The sun of node at t into params: its direction (the node's local z), position, atmosphere and
// sampling settings, the distance to its target (0 without one) and the current renderer's two
// options; valid is narrowed by the node's and the target's transforms. Without a node, or when
// the node's base object is no KeloSun, params take the record's defaults. up is not written.
void readSunSkyParams(INode* node, TimeValue t, SunSkyParams& params, Interval& valid);

// The KeloSun of node's base object; null for a node without one.
class KeloSun* sunOfNode(INode* node);

class KeloSun : public LightObject {
public:
  KeloSun();
  ~KeloSun() override;

  Class_ID ClassID() override { return keloSunClassId; }
  void GetClassName(std::string& name) override { name = "KeloSun"; }

  // The rollout "KeloSun Parameters" from the block, with the "Exclude..." button.
  void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) override;
  void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) override;

  int NumSubs() override { return 1; }
  Animatable* SubAnim(int i) override;
  // "KeloSun Parameters" for the block.
  std::string SubAnimName(int i) override;
  int NumParamBlocks() override { return 1; }
  IParamBlock2* GetParamBlock(int i) override;
  IParamBlock2* GetParamBlockByID(short id) override;
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
  // A change of the block invalidates the open rollout's entry of the changed parameter.
  RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                             RefMessage message) override;

  // A directional light: white and on while enabled (black and off otherwise), intensity 1,
  // hotspot and falloff the photon emit radius, no attenuation, shadows and overshoot on.
  RefResult EvalLightState(TimeValue t, Interval& valid, LightState* ls) override;
  // A new SunLightDesc for the node; the form with a render context forwards to it.
  ObjLightDesc* CreateLightDesc(INode* node, BOOL forceShadowBuffer = FALSE) override;
  ObjLightDesc* CreateLightDesc(RenderGlobalContext* rgc, INode* node, BOOL forceShadowBuffer = FALSE) override;
  // enabled at time 0.
  void SetUseLight(int onOff) override;
  BOOL GetUseLight() override;
  ExclList& GetExclusionList() override { return exclusionList; }
  void SetExclusionList(ExclList& list) override { exclusionList = list; }
  CreateMouseCallBack* GetCreateMouseCallBack() override;
  // The icon in object space (local z points from the target to the sun): a circle of the sun's
  // disc at ten times its apparent size from the target (radius 0 without one) with two
  // diameters, an arrow along -z, the line to the target and, on a selected node with a target,
  // the volume from which photons leave.
  void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
  void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
  int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override;
  // 1 when the icon passes within 4 pixels of p; the target line counts for 0.9 of its length.
  int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt) override;

  // Chunks 0x200 (exclusion list) and 0x300 (converted).
  IOResult Save(ISave* isave) override;
  // Reads 0x100 (an older name table), 0x200 and 0x300; a scene without 0x300 is converted after
  // loading. A failed exclusion list is returned at once.
  IOResult Load(ILoad* iload) override;
  ReferenceTarget* Clone(RemapDir& remap) override;

  int isConverted() const { return converted; }

  IParamBlock2* pblock = nullptr;

private:
  class Conversion;
  class RolloutProc;

  // The icon's polylines through line(points, closed), which answers whether to go on; false
  // when it stopped. hitTesting shortens the target line.
  template <class Line>
  bool drawIcon(TimeValue t, INode* inode, Line&& line, bool hitTesting);

  ExclList exclusionList;
  int converted = 1;
  IParamMap2* paramMap = nullptr;
};
