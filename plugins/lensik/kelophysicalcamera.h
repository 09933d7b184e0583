// KeloPhysicalCamera: a scene camera, free or targeted, whose parameters describe a real camera
// (film gate, focal length, f-number, shutter, film speed, white balance, aperture blades,
// distortion, vertical lens shift). The host sees a camera with a field of view, a target
// distance, clipping and environment ranges; the renderer takes its render-time camera through
// GetInterface.
#pragma once

#include "cameraprojection.h"
#include "physicalcameraimage.h"

#include "host/camera.h"
#include "host/matrix3.h"

class Box3;
class IParamBlock2;
class IParamMap2;
class ViewExp;
struct NotifyInfo;

namespace lensik {

inline const Class_ID physicalCameraClassId(0x405e3fee, 0x4f6513be);
// The renderer asks a camera object for its render camera by this id.
constexpr ULONG renderCameraInterfaceId = 0x2072003;
// The chunk of the version flag.
constexpr USHORT versionChunkId = 0x300;

class KeloPhysicalCamera final : public CameraObject {
public:
  // A camera at the defaults, with its parameter block; it hears of changes to the system units.
  KeloPhysicalCamera();
  ~KeloPhysicalCamera() override;

  void GetClassName(std::string& name) override { name = "KeloPhysicalCamera"; }
  Class_ID ClassID() override { return physicalCameraClassId; }
  int NumSubs() override { return 1; }
  Animatable* SubAnim(int i) override;
  std::string SubAnimName(int i) override;
  int NumParamBlocks() override { return 1; }
  IParamBlock2* GetParamBlock(int i) override;
  IParamBlock2* GetParamBlockByID(short id) override;
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
  // The four rollouts of the parameters on the command panel, the first with the enabling rules
  // and the "Guess vertical shift" button; ending closes them.
  void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) override;
  void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) override;
  // The render camera for renderCameraInterfaceId, else the host's default; giving it back does
  // nothing (it lives as long as the camera).
  void* GetInterface(ULONG id) override;
  void ReleaseInterface(ULONG id, void* i) override;
  using CameraObject::GetInterface;
  // Changes of the parameter block: targeted switches the target, the white-balance colour turns
  // the preset to Custom, and a preset other than Custom sets the colour.
  RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                             RefMessage message) override;
  // A new camera with a copy of the block and the version flag.
  ReferenceTarget* Clone(RemapDir& remap) override;
  // One chunk with the version flag. A scene without it loads as one from before the flag: its
  // cameras take the old film-speed and lighting-unit rules and the Custom white balance.
  IOResult Save(ISave* isave) override;
  IOResult Load(ILoad* iload) override;

  // The camera itself; outside a render its object-offset transform tilts the view by the lens
  // shift, valid at t only.
  ObjectState Eval(TimeValue t) override;
  Interval ObjectValidity(TimeValue t) override;
  RefResult EvalCameraState(TimeValue t, Interval& valid, CameraState* cs) override;
  // For a node with a target: the distance between the two, stored when it differs.
  void UpdateTargDistance(TimeValue t, INode* inode) override;
  // The icon's box at the size it shows in vpt; with extended display flag 8 also the target
  // point and, for a selected node, the depth-of-field points.
  void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
  void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
  // Places the camera at the first click.
  CreateMouseCallBack* GetCreateMouseCallBack() override;
  // Draws the icon at a constant size on screen, the line to the target distance and, for a
  // selected node, the near and far limits of the depth of field and the focus plane.
  int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override;
  // Hits within 4 pixels of the icon's edges or the target line.
  int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt) override;
  void SetExtendedDisplay(int flags) { extendedDisplay_ = flags; }

  // The horizontal field of view at t, from film width, focal length, focus and zoom.
  float GetFOV(TimeValue t) { return image_.cameraFieldOfView(t); }
  // Writes target_distance at t without making a key.
  void SetTDist(TimeValue t, float distance);
  float GetTDist(TimeValue t);
  // 1 (TARGETED_CAMERA) when targeted is on; setting it switches the target.
  int Type();
  void SetType(int type);
  CameraObject* NewCamera(int) { return new KeloPhysicalCamera(); }

  PhysicalCameraImage& image() { return image_; }
  // The open rollout of map (0 to 3), null while the camera is not edited.
  IParamMap2* rollout(int map) const { return maps_[map]; }
  // Sets lens_shift from the one selected node's tilt: the shift that keeps vertical lines
  // parallel; nothing unless exactly one node is selected.
  void guessVerticalShift();

  // The thin-lens projection the camera carries, at its defaults.
  const CameraProjection& projection() const { return projection_; }
  int newVersion() const { return newVersion_; }

  // Near, far and focus points (in camera space) of an n x n grid of film positions from -0.5 to
  // 0.5, as the view record at t focuses.
  std::vector<Point3> depthOfFieldPoints(TimeValue t, int n);

private:
  class PostLoad;
  class BasicRolloutProc;
  static void unitsChanged(void* param, NotifyInfo* info);
  // Creates or removes the target nodes of the nodes that use the camera, with targeted.
  void switchTarget();
  // Enables the shutter parameter of the camera type, the target distance of a free camera, the
  // shift unless it is automatic and the target switch unless the creation mode is placing the
  // camera, in the Basic rollout map.
  void applyEnablingRules(IParamMap2* map);
  // The point at the target distance in front of the lens, in camera space.
  Point3 targetPoint(TimeValue t);
  // The icon's scale in vpt at the node's position.
  float iconScale(TimeValue t, INode* inode, ViewExp* vpt);
  // The node's object transform without scale, and with the icon's scale.
  Matrix3 cameraTransform(TimeValue t, INode* inode);
  Matrix3 iconTransform(TimeValue t, INode* inode, ViewExp* vpt);
  // The icon's visible edges; the line from the lens to the target distance.
  void drawIcon(TimeValue t, INode* inode, ViewExp* vpt);
  void drawTargetLine(TimeValue t, INode* inode, ViewExp* vpt);
  void drawDepthOfField(TimeValue t, INode* inode, ViewExp* vpt);

  PhysicalCameraImage image_{*this};
  int extendedDisplay_ = 0;
  CameraProjection projection_;
  int newVersion_ = 1;
  int applyingPreset_ = 0;
  IParamBlock2* pblock_ = nullptr;
  IParamMap2* maps_[4] = {};
  // The viewport tilt that Eval hands out.
  Matrix3 tilt_{TRUE};
};

}  // namespace lensik
