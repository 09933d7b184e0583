// The physical camera's state at one time, as its render-time rays use it. Lengths are in scene
// units; the record keeps its field order.
#pragma once

namespace lensik {

struct CameraParams {
  float filmWidth = 0.0f;
  float apertureDiameter = 0.0f;  // focalLength / fNumber
  float imageDistance = 0.0f;     // behind the lens, where the focus plane is sharp
  float focalLength = 0.0f;
  float focusDistance = 0.0f;
  float zoom = 1.0f;
  float distortion = 0.0f;
  float dofDisplayThreshold = 0.0f;  // kept, not carried by interpolation
  float colorMultiplier[3] = {1.0f, 1.0f, 1.0f};
  int vignetting = 0;
  float shutterDuration = 0.0f;  // frames
  float shutterOffset = 0.0f;    // frames after the frame time
  float lensShift = 0.0f;
  int lensShiftAuto = 0;
  float fNumber = 0.0f;
  int bladeCount = 0;            // 0: a round aperture
  float bladeRotation = 0.0f;    // radians
  float centerBias = 0.0f;
  float anisotropy = 0.0f;
  int distortionType = 0;        // 0 quadratic, 1 cubic
};

}  // namespace lensik
