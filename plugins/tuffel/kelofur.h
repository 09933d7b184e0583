// KeloFur, the fur plug-in's scene object: a geometric object that grows strands on the faces of
// its source node, which its first parameter block names. Its three blocks (KeloFurParams,
// KeloFurMaps, KeloFurDisplay) are its references 0 to 2 and all that a scene file keeps of it.
#pragma once

#include "furpreview.h"
#include "kelofurrenderobject.h"

#include "host/object.h"

class IParamBlock2;
class IParamMap2;

namespace fur {

class KeloFur final : public GeomObject {
public:
  // An object with a default block of each kind.
  KeloFur();

  void GetClassName(std::string &name) override { name = "KeloFur"; }
  void InitNodeName(std::string &name) override { GetClassName(name); }
  ObjectState Eval(TimeValue) override { return ObjectState(this); }
  Class_ID ClassID() override;
  // Records the object and ip with the class's rollout procedures, then opens the three
  // rollouts; ending closes them and forgets both.
  void BeginEditParams(IObjParam *ip, ULONG flags, Animatable *prev) override;
  void EndEditParams(IObjParam *ip, ULONG flags, Animatable *next) override;
  int NumSubs() override { return blockCount; }
  // Block i; null for other indices, with an empty name.
  Animatable *SubAnim(int i) override;
  std::string SubAnimName(int i) override;
  int NumParamBlocks() override { return blockCount; }
  IParamBlock2 *GetParamBlock(int i) override;
  // The first block, in reference order, of that block id; null when none has it.
  IParamBlock2 *GetParamBlockByID(short id) override;
  int NumRefs() override { return blockCount; }
  RefTargetHandle GetReference(int i) override;
  // Other indices than the three blocks' are ignored.
  void SetReference(int i, RefTargetHandle target) override;
  // A change of distribution, placement or generateWcoord applies the enabling rules to the
  // open Parameters rollout, and any change of KeloFurParams refreshes it. A change of any block
  // marks the preview stale. Always succeeds.
  RefResult NotifyRefChanged(const Interval &changeInt, RefTargetHandle target, PartID &partID,
                             RefMessage message) override;
  // A new object with clones of the three blocks.
  ReferenceTarget *Clone(RemapDir &remap) override;
  // The icon's fixed box, whatever the parameters.
  void GetLocalBoundBox(TimeValue t, INode *node, ViewExp *view, Box3 &box) override;
  // The icon at its size on screen, the label around the object's position and the preview's
  // strands.
  void GetWorldBoundBox(TimeValue t, INode *node, ViewExp *view, Box3 &box) override;
  // Brings the preview up to date for t without forcing, then draws the icon, the label and the
  // strands; 0.
  int Display(TimeValue t, INode *node, ViewExp *view, int flags) override;
  // What Display draws, as the preview stands, in pick mode around p with a 4-pixel tolerance:
  // the hit for a point region or a crossing selection; 1 for a window selection.
  int HitTest(TimeValue t, INode *node, int type, int crossing, int flags, IPoint2 *p, ViewExp *view) override;

  // Brings the viewport preview up to date for t; force rebuilds it whatever its time and the
  // automatic update.
  void updatePreview(TimeValue t, int force) { preview_.updatePreview(*this, t, force); }

  // The render object for KRenderObjectInterfaceId, the host's default for other ids.
  using GeomObject::GetInterface;
  void *GetInterface(ULONG id) override;
  // The render object lives as long as the fur: giving it back does nothing.
  void ReleaseInterface(ULONG id, void *i) override;

  // Enables the Parameters rollout's controls in map by the values at t: perFace for
  // distribution per face, perArea and referenceFrame (with its label) per area; materialID
  // for placement by material ID; wChannel (with its label) with generateWcoord.
  void updateParamsUI(TimeValue t, IParamMap2 *map);

private:
  static constexpr int blockCount = 3;
  IParamBlock2 *blocks_[blockCount] = {};
  FurPreview preview_;
  KeloFurRenderObject renderObject_{*this};
};

}  // namespace fur
