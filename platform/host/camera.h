// Cameras: the camera state a renderer evaluates, and the host's free and target cameras.
#pragma once

#include "host/object.h"

inline const Class_ID freeCameraClassID(0x486f0201, 0);
inline const Class_ID targetCameraClassID(0x486f0202, 0);

// Camera kinds: a free camera is placed by its node alone, a target camera looks at its node's
// target (INode::SetTarget).
constexpr int FREE_CAMERA = 0;
constexpr int TARGETED_CAMERA = 1;

// Which distance SetClipDist and SetEnvRange set.
constexpr int CAM_HITHER_CLIP = 0;
constexpr int CAM_YON_CLIP = 1;
constexpr int ENV_NEAR_RANGE = 0;
constexpr int ENV_FAR_RANGE = 1;

// A camera's evaluated parameters; fov is the horizontal field of view in radians.
struct CameraState {
  BOOL isOrtho = FALSE;
  float fov = 0.7853982f;
  // Distance to the target (the focus distance of free cameras).
  float tdist = 160.0f;
  BOOL horzLine = FALSE;
  int manualClip = 0;
  float hither = 1.0f;
  float yon = 1000.0f;
  float nearRange = 0.0f;
  float farRange = 1000.0f;
};

class CameraObject : public Object {
public:
  SClass_ID SuperClassID() override { return CAMERA_CLASS_ID; }
  // Fills cs with the camera's parameters at t, narrowing valid.
  virtual RefResult EvalCameraState(TimeValue t, Interval &valid, CameraState *cs) = 0;
  // Sets the target distance from the node and its target at t; nothing for free cameras.
  virtual void UpdateTargDistance(TimeValue, INode *) {}
};

class GenCamera : public CameraObject {
public:
  // type is FREE_CAMERA or TARGETED_CAMERA.
  explicit GenCamera(int type) : type_(type) {}

  Class_ID ClassID() override { return type_ == TARGETED_CAMERA ? targetCameraClassID : freeCameraClassID; }
  void GetClassName(std::string &name) override { name = type_ == TARGETED_CAMERA ? "Target camera" : "Free camera"; }
  RefResult EvalCameraState(TimeValue t, Interval &valid, CameraState *cs) override;
  // For a target camera whose node has a target: the distance between the two nodes at t.
  void UpdateTargDistance(TimeValue t, INode *inode) override;

  int Type() const { return type_; }
  // Parameters do not change over time: the time arguments are accepted for the host's
  // signatures.
  void SetOrtho(BOOL on) { state_.isOrtho = on; }
  // Horizontal field of view in radians.
  void SetFOV(TimeValue, float f) { state_.fov = f; }
  void SetTDist(TimeValue, float f) { state_.tdist = f; }
  void SetManualClip(int on) { state_.manualClip = on; }
  // which is CAM_HITHER_CLIP or CAM_YON_CLIP.
  void SetClipDist(TimeValue t, int which, float f);
  // which is ENV_NEAR_RANGE or ENV_FAR_RANGE.
  void SetEnvRange(TimeValue t, int which, float f);
  // The camera's parameters.
  IOResult Save(ISave *isave) override;
  IOResult Load(ILoad *iload) override;

private:
  template <class Io>
  void transfer(Io &io);

  int type_;
  CameraState state_;
};
