// The command mode that creates physical cameras with the mouse: a free camera with one click, a
// targeted one with a click for the camera and a second for its target. One per module.
#pragma once

#include "host/commandmode.h"

class INode;

namespace lensik {

class KeloPhysicalCamera;

class CameraCreateMode final : public CommandMode, private MouseCallBack {
public:
  static constexpr int modeId = 116608;
  static constexpr int maxPoints = 1000;

  int Class() override { return CREATE_COMMAND; }
  int ID() override { return modeId; }
  MouseCallBack* MouseProc(int* numPoints) override;
  // Entering makes the camera to place and opens its rollouts for creation; leaving closes them
  // and gives up a camera that no node took.
  void EnterMode() override;
  void ExitMode() override;

  // The camera the mode is placing, null outside the mode.
  KeloPhysicalCamera* creating() const { return camera_; }

private:
  // Clicks and moves: the first click places the camera (and the target), the second the target;
  // a second click within 2 pixels of the first starts over, a right click leaves the mode.
  int proc(HWND hwnd, int msg, int point, int flags, IPoint2 m) override;
  void startCamera();
  void finish();
  void abort();

  KeloPhysicalCamera* camera_ = nullptr;
  bool targeted_ = false;
  INode* node_ = nullptr;
  INode* target_ = nullptr;
  IPoint2 firstClick_;
};

// The module's creation mode.
CameraCreateMode& cameraCreateMode();

}  // namespace lensik
