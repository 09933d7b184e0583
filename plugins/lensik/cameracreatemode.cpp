/*
 * Places cameras in the scene by mouse clicks. A camera object exists before the first click, so
 * its parameters can be edited while it still has no node. The first click opens an undo step and
 * gives the camera its node; finish accepts that step and abort cancels it. Both then call
 * startCamera, so the next camera is ready without leaving the mode.
 */
#include "cameracreatemode.h"

#include "kelophysicalcamera.h"
#include "physicalcameraclassdesc.h"

#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/graphicswindow.h"
#include "host/hold.h"
#include "host/inode.h"
#include "host/scene.h"
#include "host/viewexp.h"

#include <cmath>
#include <string>

namespace lensik {

namespace {

constexpr const char* createLabel = "Create KeloPhysicalCamera";

// "KeloPhysicalCamera" followed by the first free three-digit number.
std::string newNodeName(HostScene& scene) {
  // The count starts at 1 on every call, so gaps are filled: with 001 and 003 taken, the result
  // ends in 002. Past 999 the number simply grows to four digits.
  for (int n = 1;; ++n) {
    char name[64];
    snprintf(name, sizeof name, "KeloPhysicalCamera%03d", n);
    if (!scene.GetINodeByName(name)) return name;
  }
}

DWORD cameraWireColour() {
  const Point3 c = GetUIColor(COLOR_CAMERA_OBJ);
  return RGB(int(c.x * 255.0f), int(c.y * 255.0f), int(c.z * 255.0f));
}

}  // namespace

CameraCreateMode& cameraCreateMode() {
  static CameraCreateMode mode;
  return mode;
}

MouseCallBack* CameraCreateMode::MouseProc(int* numPoints) {
  *numPoints = maxPoints;
  return this;
}

void CameraCreateMode::startCamera() {
  // The module's own descriptor stands in when the class directory does not have the class.
  ClassDesc2* cd = GetCOREInterface()->GetDllDir().ClassDir().FindClass(CAMERA_CLASS_ID, physicalCameraClassId);
  camera_ = static_cast<KeloPhysicalCamera*>((cd ? cd : physicalCameraClassDesc())->Create(FALSE));
  targeted_ = camera_->Type() == TARGETED_CAMERA;
  // camera_ is overwritten without deleting the old one, so callers must first have left it to a
  // node or deleted it.
  node_ = target_ = nullptr;
  camera_->BeginEditParams(GetCOREInterface(), BEGIN_EDIT_CREATE, nullptr);
}

void CameraCreateMode::EnterMode() { startCamera(); }

void CameraCreateMode::ExitMode() {
  if (!camera_) return;
  camera_->EndEditParams(GetCOREInterface(), BEGIN_EDIT_CREATE, nullptr);
  // A camera that a node refers to lives on with that node; only an unplaced one is deleted here.
  if (!camera_->HasDependents()) camera_->DeleteThis();
  camera_ = nullptr;
  node_ = target_ = nullptr;
}

void CameraCreateMode::finish() {
  // The step is closed and the old camera's rollouts are ended before startCamera replaces
  // camera_.
  theHold.Accept(createLabel);
  camera_->EndEditParams(GetCOREInterface(), BEGIN_EDIT_CREATE, nullptr);
  startCamera();
}

void CameraCreateMode::abort() {
  camera_->EndEditParams(GetCOREInterface(), BEGIN_EDIT_CREATE, nullptr);
  theHold.Cancel();
  // The nodes go with the step the hold gave up; the camera goes with its node.
  KeloPhysicalCamera* camera = camera_;
  const bool placed = node_ != nullptr;
  if (target_) {
    // The link is cut first, so that the camera's node does not point to a deleted target.
    node_->SetTarget(nullptr);
    target_->DeleteMe();
  }
  if (node_) node_->DeleteMe();
  // Deleting a placed camera here as well would free it twice.
  if (!placed) camera->DeleteThis();
  GetCOREInterface()->RedrawViews(GetCOREInterface()->GetTime());
  startCamera();
}

int CameraCreateMode::proc(HWND, int msg, int point, int, IPoint2 m) {
  Interface* host = GetCOREInterface();
  ViewExp* vpt = host->GetActiveViewExp();
  HostScene* scene = host->currentScene();
  if (!camera_ || !scene) return FALSE;
  IPoint2 snapped;
  switch (msg) {
    case MOUSE_POINT:
      if (point == 0) {
        theHold.Begin();
        const Point3 at = vpt->SnapPoint(m, snapped);
        firstClick_ = m;
        node_ = scene->CreateObjectNode(camera_, newNodeName(*scene).c_str());
        node_->SetNodeTM(0, TransMatrix(at));
        if (targeted_) {
          target_ = scene->CreateObjectNode(nullptr, (std::string(node_->GetName()) + ".Target").c_str());
          // The target starts at the camera's own position and follows the mouse from there.
          target_->SetNodeTM(0, TransMatrix(at));
          node_->SetTarget(target_);
        }
        host->SelectNode(node_);
        node_->setSelected(TRUE);
        node_->SetWireColor(cameraWireColour());
        if (!targeted_) finish();
        return targeted_ ? TRUE : FALSE;
      }
      // Measured in screen pixels, before snapping: an offset of (1, 1) is about 1.41 and gives up
      // the camera, (2, 0) is kept.
      if (std::hypot(double(m.x - firstClick_.x), double(m.y - firstClick_.y)) < 2.0) {
        abort();
        return FALSE;
      }
      if (target_) target_->SetNodeTM(0, TransMatrix(vpt->SnapPoint(m, snapped)));
      host->SelectNode(node_);
      finish();
      return FALSE;
    case MOUSE_MOVE:
      // Before the first click there is no target, so a move only redraws the views.
      if (target_) target_->SetNodeTM(0, TransMatrix(vpt->SnapPoint(m, snapped)));
      host->RedrawViews(host->GetTime());
      return TRUE;
    case MOUSE_ABORT:
      abort();
      return FALSE;
    case MOUSE_PROPCLICK:
      host->RemoveMode(this);
      return FALSE;
    default:
      return TRUE;
  }
}

}  // namespace lensik
