// The physical camera at render time: the core's render camera over a KeloPhysicalCamera. It
// overrides the sequence's depth-of-field and motion-blur settings when a render begins,
// evaluates the camera over each frame's shutter and moves the shutter interval by the camera's
// type, and then makes the frame's camera rays with depth of field, distortion, lens shift and
// vignetting, and the frame's exposure and white-balance multiplier.
//
// renderBegin, frameBegin and renderEnd run on the host's thread; getRay, mapToScreen and
// getColorMultiplier only read the state they prepared and run on render threads at once.
#pragma once

#include "cameraparams.h"
#include "physicallens.h"

#include "host/interval.h"
#include "sobrane/rendercamera.h"

#include <vector>

class IParamBlock2;
class ReferenceTarget;

namespace lensik {

class PhysicalCameraImage final : public KUtils::RenderCamera {
public:
  // camera owns the image and its parameter block holds the camera's parameters.
  explicit PhysicalCameraImage(ReferenceTarget& camera);

  // Central differences of rays 0.01 pixels apart give the derivatives. 0 when the camera has no
  // ray at (x, y) or beside it.
  int getRay(double x, double y, double time, float lensU, float lensV, KUtils::Ray& ray, double& tMin,
             double& tMax, KUtils::RayDerivatives& derivatives, KUtils::Color& weight) override;
  int reservedQuery() override { return 1; }
  int reservedSet(int, int, int) override { return 0; }
  KUtils::ScreenPosition mapToScreen(const KUtils::Vector& point) override;
  // Marks the camera rendering (its dependents hear of it: the viewport tilt goes) and writes the
  // sequence's depth of field, motion blur and their sample counts from the parameters.
  void renderBegin(KUtils::KeloRenderer* renderer) override;
  void renderEnd(KUtils::KeloRenderer* renderer) override;
  // One record at the frame time, or one per motion-blur geometry sample over the frame's shutter
  // interval; then the frame's field of view, and with motion blur the shutter interval and the
  // sequence's motion-blur duration and bias by the camera's type.
  void frameBegin(KUtils::KeloRenderer* renderer) override;
  void frameEnd(KUtils::KeloRenderer*) override {}
  KUtils::Color getColorMultiplier() override;

  // The angle between the rays through the film's left and right edges at t, at most 3.1101768
  // radians; it fills the view record.
  float cameraFieldOfView(TimeValue t);
  // The record that the camera's field of view and viewport drawing last evaluated.
  const CameraParams& viewRecord() const { return viewRecord_; }
  bool rendering() const { return rendering_ != 0; }
  int cameraType() const { return cameraType_; }
  const std::vector<CameraParams>& records() const { return records_; }

private:
  IParamBlock2& block();
  // The world ray of pixel (x, y); with clip, also the clip range along it.
  LensRay cameraRayInWorld(double x, double y, float lensU, float lensV, double tau, KUtils::Color* weight,
                           double* tMin, double* tMax);

  ReferenceTarget& camera_;
  int rendering_ = 0;
  KUtils::KeloRenderer* coreRenderer_ = nullptr;
  std::vector<CameraParams> records_;
  int cameraType_ = 0;
  int clipOn_ = 0;
  float clipNear_ = 0.0f, clipFar_ = 0.0f;
  CameraParams viewRecord_;
};

}  // namespace lensik
