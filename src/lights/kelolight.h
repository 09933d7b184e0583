// The renderer's area light as the host sees it: a plane, a dome or a sphere, with intensity
// units that convert into the light's internal intensity, an include/exclude list, and the state
// of an omni light for the host's viewports and renderers.
#pragma once

#include "host/color.h"
#include "host/iload.h"
#include "host/lightobject.h"

#include <memory>

class ClassDesc2;
class GraphicsWindow;
class IParamBlock2;
class ParamBlockDesc2;

// Parameter ids of the block "params".
enum KeloLightParam {
  light_on = 0,
  light_type = 1,
  light_size0 = 2,
  light_size1 = 3,
  light_size2 = 4,
  light_notUsed5 = 5,
  light_subdivs = 6,
  light_color = 7,
  light_multiplier = 8,
  light_doubleSided = 9,
  light_invisible = 10,
  light_ignoreNormals = 11,
  light_normalizeColor = 12,
  light_noDecay = 13,
  light_storeWithIrradMap = 14,
  light_notUsed15 = 15,
  light_skylightPortal = 16,
  light_smoothSurfaceShadows = 17,
  light_texmap = 18,
  light_texmap_on = 19,
  light_texmap_resolution = 20,
  light_dome_emitRadius = 21,
  light_dome_targetRadius = 22,
  light_shadowBias = 23,
  light_dome_visibleOriginal = 24,
  light_affect_diffuse = 25,
  light_affect_specualr = 26,
  light_dome_spherical = 27,
  light_cutoffThreshold = 28,
  light_systemLightingUnits = 29,
  light_affect_reflections = 30,
};

enum KeloLightType { lightPlane = 0, lightDome = 1, lightSphere = 2 };

// Values of normalizeColor.
enum KeloLightUnits {
  unitsImage = 0,
  unitsLuminousPower = 1,
  unitsLuminance = 2,
  unitsRadiantPower = 3,
  unitsRadiance = 4,
};

inline const Class_ID keloLightClassId(0x3c5575a1, 0x5fd602df);

// The class descriptor: entry 7 of quilmar's class table.
ClassDesc2 *GetKeloLightDesc();
// The description of the block "params".
ParamBlockDesc2 *keloLightParamBlockDesc();

// The factor of the units before the host's photometric scale, for a scene of metersPerUnit:
// 0 (never infinite) for a plane or sphere without area in units 1 and 3; divided by the
// colour's mean only when that mean is above 0.
double physicalUnitScale(int units, int type, BOOL doubleSided, float size0, float size1, const Color &colour,
                         double metersPerUnit);
// Whether units 1-4 take the host's photometric scale: the renderer's option when the current
// renderer is this renderer and publishes its interface "Kelo", else on.
bool useHostPhotometricScale();
// The factor by which a stored multiplier becomes the light's internal intensity: the physical
// factor, then for units 1-4 times pi (as a float) over the host's physical unit
// (hostPhysicalUnit) when useHostPhotometricScale.
float unitScale(int units, int type, BOOL doubleSided, float size0, float size1, const Color &colour, TimeValue t);

class KeloLight : public LightObject {
public:
  // With the block at its defaults, orientation version 2 and file version 4.
  KeloLight();
  ~KeloLight() override;

  Class_ID ClassID() override { return keloLightClassId; }
  void GetClassName(std::string &name) override { name = "KeloLight"; }

  // Opens the rollout (dialog 136), sets the editing flag and takes normalizeColor at the current
  // time as the units to convert from.
  void BeginEditParams(IObjParam *ip, ULONG flags, Animatable *prev) override;
  void EndEditParams(IObjParam *ip, ULONG flags, Animatable *prev) override;

  int NumSubs() override { return 2; }
  // 0 the block, 1 the dome texture.
  Animatable *SubAnim(int i) override;
  // "KeloLight params", "Dome texmap", else "".
  std::string SubAnimName(int i) override;
  int NumParamBlocks() override { return 1; }
  IParamBlock2 *GetParamBlock(int i) override;
  IParamBlock2 *GetParamBlockByID(short id) override;
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;

  // Changes of the block: caches, the rollout's layout, the unit conversion while editing, the
  // dome radii.
  RefResult NotifyRefChanged(const Interval &changeInt, RefTargetHandle target, PartID &partID,
                             RefMessage message) override;

  // An omni light with the converted intensity; black and 0 when off.
  RefResult EvalLightState(TimeValue t, Interval &valid, LightState *ls) override;
  // A new AreaLightDesc of the node, owned by the renderer that asked.
  ObjLightDesc *CreateLightDesc(INode *node, BOOL forceShadowBuffer = FALSE) override;
  // None: the renderer asks with a node.
  ObjLightDesc *CreateLightDesc(RenderGlobalContext *rgc, INode *node, BOOL forceShadowBuffer = FALSE) override;
  void SetUseLight(int onOff) override;
  BOOL GetUseLight() override;
  ExclList &GetExclusionList() override { return exclList; }
  void SetExclusionList(ExclList &list) override { exclList = list; }

  // Plane and sphere from two clicks, the dome from one.
  CreateMouseCallBack *GetCreateMouseCallBack() override;
  // The shape at t: the plane's rectangle with its direction arrow, the sphere's cube, the dome's
  // hemisphere of constant screen size (and of the emit radius on a selected node). Left as it
  // is without a node.
  void GetLocalBoundBox(TimeValue t, INode *inode, ViewExp *vpt, Box3 &box) override;
  void GetWorldBoundBox(TimeValue t, INode *inode, ViewExp *vpt, Box3 &box) override;
  // The shape of GetLocalBoundBox as wire lines in the node's colour (a quarter of the light
  // colour when off); nothing without a node.
  int Display(TimeValue t, INode *inode, ViewExp *vpt, int flags) override;
  // 1 when the shape's lines pass within the pick radius of p.
  int HitTest(TimeValue t, INode *inode, int type, int crossing, int flags, IPoint2 *p, ViewExp *vpt) override;

  // Chunks 0x200 (exclusion list), 0x300 (orientation version) and 0x301 (file version).
  IOResult Save(ISave *isave) override;
  // Reads the chunks above; a file without 0x300 and 0x301 loads with versions 0 and is upgraded
  // by the post-load callback.
  IOResult Load(ILoad *iload) override;
  ReferenceTarget *Clone(RemapDir &remap) override;

  int getOrientationVersion() const { return orientationVersion; }
  int getFileVersion() const { return fileVersion; }
  // 1 between BeginEditParams and EndEditParams.
  int isEditing() const { return editing; }

  IParamBlock2 *pblock = nullptr;

  class RolloutProc;

private:
  class Upgrade;
  class Creation;
  class MultiplierDim;
  friend class Creation;

  // Puts this light's multiplier dimension on the block description's multiplier.
  void installMultiplierDim();
  // Enables and labels the open rollout's controls for the type and the portal switch.
  void updateRollout(TimeValue t);
  // The plane's arrow along z: negative for the -z emission of orientation versions above 0.
  float planeArrow(float size0, float size1) const;
  // Draws the shape; false when stopAtHit and a line was hit.
  bool drawShape(TimeValue t, INode *inode, ViewExp *vpt, GraphicsWindow *gw, bool stopAtHit);

  // The dome's drawn radius: 20 screen units at the light's position.
  static float domeRadius(INode *inode, TimeValue t, ViewExp *vpt);

  // The internal-intensity factor of these units with the parameters at t and a white colour.
  float whiteUnitScale(int units, TimeValue t);
  void cacheShape(TimeValue t);

  int cachedOn = 1;
  int cachedType = lightPlane;
  float cachedSizes[3] = {10.0f, 10.0f, 10.0f};
  int unitsAtEditStart = unitsImage;
  int editing = 0;
  int32_t orientationVersion = 2;
  int32_t fileVersion = 4;
  ExclList exclList;
  std::unique_ptr<MultiplierDim> multiplierDim;
};
