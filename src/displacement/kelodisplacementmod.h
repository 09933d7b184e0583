// The displacement modifier: a modifier that leaves its object alone and carries the settings
// with which the renderer displaces the node's render mesh (2D mapping, 3D mapping or
// subdivision), and the texture map that gives the heights. Its rollout enables the controls
// that the chosen type reads.
#pragma once

#include "host/modifier.h"
#include "host/parammap2.h"

class LandscapeGrid;
class Texmap;

// The parameters of the modifier's block, by id.
enum KeloDisplacementModParam : ParamID {
  dm_amount = 0,
  dm_resolution = 1,
  dm_texmap = 2,
  dm_precision = 3,
  dm_tightBounds = 4,
  dm_shift = 5,
  dm_useAverage = 6,
  dm_texmapChannel = 7,
  dm_waterLevelOn = 8,
  dm_waterLevelValue = 9,
  dm_filterMap = 10,
  dm_type = 11,
  dm_maxSubdivs = 12,
  dm_useObjectMtl = 13,
  dm_acceleration = 14,
  dm_cacheSize = 15,
  dm_precalcLevel = 16,
  dm_keepContinuity = 17,
  dm_edgeThresh = 18,
  dm_minSubdivs = 19,
  dm_edgeLength = 20,
  dm_tightBounds3d = 21,
  dm_viewDependent = 22,
  dm_relativeToBBox = 23,
  dm_filterBlur = 24,
};

// The values of "type".
enum DisplacementType { displacement2d = 0, displacement3d = 1, displacementSubdiv = 2 };

inline const Class_ID keloDisplacementModClassId(0x765f3fe6, 0x15716c20);

class KeloDisplacementMod : public Modifier {
public:
  static constexpr int blockRef = 0;
  static constexpr int texmapRef = 1;

  // No block or map yet and an empty kept validity; the class descriptor's Create adds the block.
  KeloDisplacementMod() = default;
  // Frees the height grid when a render mesh left one.
  ~KeloDisplacementMod() override;

  void GetClassName(std::string& name) override { name = "KeloDisplacementMod"; }
  SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
  Class_ID ClassID() override { return keloDisplacementModClassId; }
  std::string GetObjectName() override { return "KeloDisplacementMod"; }

  // Keeps ip for the rollout's lifetime and opens the automatic rollout.
  void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) override;
  // Closes the rollout and forgets ip.
  void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) override;

  // The block, then the map ("Parameters", "Texmap"; "" beyond).
  int NumSubs() override { return 2; }
  Animatable* SubAnim(int i) override;
  std::string SubAnimName(int i) override;

  // Reach the map and, depth first, every map under it; answer 1. RenderBegin also takes the
  // kept validity at t, so that the first frame of a render finds the object as constant as the
  // frames after it do.
  int RenderBegin(TimeValue t, ULONG flags = 0) override;
  int RenderEnd(TimeValue t) override;

  // One block, whatever the index or id asked.
  int NumParamBlocks() override { return 1; }
  IParamBlock2* GetParamBlock(int) override { return pblock; }
  IParamBlock2* GetParamBlockByID(short) override { return pblock; }

  // 0 the block, 1 the map; other indices give null and are ignored.
  int NumRefs() override { return 2; }
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
  // A change of a parameter that the rollout's enabling reads re-runs it, and every block change
  // refreshes the open rollout; a change of the map empties the kept validity.
  RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                             RefMessage message) override;
  // A new modifier over the remapped clones of the block and the map.
  ReferenceTarget* Clone(RemapDir& remap) override;

  // FOREVER narrowed by amount, shift and (with the water level on) its value at t, then by the
  // kept validity, which stays as it is.
  Interval LocalValidity(TimeValue t) override;
  ChannelMask ChannelsUsed() override { return TOPO_CHANNEL | GEOM_CHANNEL; }
  ChannelMask ChannelsChanged() override { return GEOM_CHANNEL; }
  // The viewport shows the object undisplaced: the renderer displaces it.
  void ModifyObject(TimeValue, ModContext&, ObjectState*, INode*) override {}
  Class_ID InputType() override { return defObjectClassID; }

  // "amount" at t.
  virtual float getAmount(TimeValue t);
  // "texmapChannel" and "type" at time 0.
  virtual int getMapChannel();
  virtual int getType();
  // Called by every displaced render mesh when it initialises for a frame: the kept validity
  // becomes the map's at tTex (FOREVER without one) narrowed by the parameters the meshes read
  // at t; then the map and every map under it, depth first, load their files and update at tTex.
  virtual void updateForRender(TimeValue t, TimeValue tTex);
  // Empties the kept validity.
  virtual void invalidate();

  Texmap* getTexmap() const { return texmap; }
  Interval getKeptValidity() const { return keptValidity; }

  // The height grid of 2D displacement, shared by the render meshes this modifier displaces: null
  // until the first of them creates it. Its content serves the frames of gridInterval;
  // textureInterval is the validity of the heights at the last sampling.
  LandscapeGrid* landscapeGrid = nullptr;
  Interval gridInterval;
  Interval textureInterval;

private:
  // The map's validity at tTex (FOREVER without one) narrowed by the parameters the meshes read at t.
  Interval renderValidity(TimeValue t, TimeValue tTex);

  IParamBlock2* pblock = nullptr;
  Texmap* texmap = nullptr;
  Interval keptValidity;  // empty until the first RenderBegin or updateForRender
};

// The class descriptor of KeloDisplacementMod (class-table index 6).
ClassDesc2* GetKeloDisplacementModDesc();

// Enables and shows the rollout's controls and parameters for the block's "type" (at time 0)
// and switches.
void updateControls(HWND window, IParamMap2* map);

// The rollout's own procedure: updateControls when the page opens.
class KeloDisplacementModDlgProc : public ParamMap2UserDlgProc {
public:
  INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  // The descriptor's one procedure outlives every rollout.
  void DeleteThis() override {}
};
