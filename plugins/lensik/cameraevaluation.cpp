/*
 * Turns a camera's parameter block at one time into the numbers used for rendering. Lengths become
 * scene units, the shutter becomes a duration in frames, and exposure and white balance merge into
 * one multiplier per colour channel. Renderer and host settings come in through
 * CameraSurroundings, which currentSurroundings fills.
 */
#include "cameraevaluation.h"

#include "physicalcameraparams.h"

#include "host/baseinterface.h"
#include "host/coreinterface.h"
#include "host/paramblock.h"

#include <numbers>

namespace lensik {

CameraSurroundings currentSurroundings(TimeValue t) {
  CameraSurroundings surroundings;
  surroundings.renderer = currentRendererOptions();
  surroundings.physicalUnit = hostPhysicalUnit(t);
  surroundings.metersPerUnit = GetMasterScale(UNITS_METERS);
  surroundings.frameRate = TIME_TICKSPERSEC / GetTicksPerFrame();
  return surroundings;
}

CameraParams evaluateCameraParams(IParamBlock2& block, TimeValue t, const CameraSurroundings& surroundings) {
  using namespace params;
  CameraParams r;
  // Film and focal length are millimetres whatever the scene's unit.
  const float millimetre = float(0.001 / surroundings.metersPerUnit);
  // At 0.01 metres per unit a millimetre is 0.1 units, so 36 mm of film become 3.6.
  r.filmWidth = block.GetFloat(film_width, t) * millimetre;
  r.focalLength = block.GetFloat(focal_length, t) * millimetre;
  r.zoom = block.GetFloat(zoom_factor, t);
  r.distortion = block.GetFloat(distortion, t);
  r.dofDisplayThreshold = block.GetFloat(dof_display_thresh, t);
  r.distortionType = block.GetInt(distortion_type, t);
  r.fNumber = block.GetFloat(f_number, t);
  r.focusDistance = block.GetInt(specify_focus, t) ? block.GetFloat(focus_distance, t)
                                                    : block.GetFloat(target_distance, t);
  r.apertureDiameter = r.focalLength / r.fNumber;
  // The thin lens equation solved for the image side: a focal length of 50 focused at 1050 gives
  // 52.5. The focus distance must exceed the focal length.
  r.imageDistance = r.focalLength * r.focusDistance / (r.focusDistance - r.focalLength);
  r.lensShiftAuto = block.GetInt(lens_shift_auto, t);
  r.lensShift = block.GetFloat(lens_shift, t);

  constexpr double pi = std::numbers::pi;
  double e;
  if (surroundings.renderer.legacyModels) {
    const double radius = r.apertureDiameter / 2.0;
    e = pi * radius * radius / (double(r.imageDistance) * r.imageDistance);
  } else {
    // The f-number corrected for the magnification of the focused plane.
    const double q = double(r.focusDistance) / r.imageDistance;
    // With the distances 1050 and 52.5, q is 20 and the f-number grows by 21/20, so 8 acts as 8.4.
    const double b = r.fNumber * (q + 1.0) / q;
    e = 0.008333334 / (b * b);
    if (surroundings.renderer.photometricUnits) e = e / pi * surroundings.physicalUnit;
  }

  r.vignetting = block.GetInt(vignetting, t);
  r.bladeCount = block.GetInt(use_blades, t) ? block.GetInt(blades_number, t) : 0;
  r.bladeRotation = float(block.GetFloat(blades_rotation, t) * pi / 180.0);
  r.centerBias = block.GetFloat(center_bias, t);
  r.anisotropy = block.GetFloat(anisotropy, t);
  r.shutterOffset = 0.0f;
  const float frameRate = float(surroundings.frameRate);
  // Durations are in frames: a movie angle of 180 gives 0.5, a video latency of 0.04 at 25 frames
  // per second gives 2, and a still shutter speed of 100 gives 0.25.
  switch (block.GetInt(type, t)) {
    case movieCamera:
      r.shutterDuration = block.GetFloat(shutter_angle, t) / 360.0f;
      r.shutterOffset = block.GetFloat(shutter_offset, t) / 360.0f;
      break;
    case videoCamera:
      r.shutterDuration = block.GetFloat(latency, t) * frameRate + 1.0f;
      break;
    default:
      r.shutterDuration = frameRate / block.GetFloat(shutter_speed, t);
      break;
  }
  // Dividing by the frame rate turns frames back into seconds: 0.25 at 25 is 0.01.
  e = e * r.shutterDuration / frameRate * block.GetFloat(ISO, t);

  // White balance divides by the colour, scaled so that the mean stays 1.
  const ::Color balance = block.GetColor(whiteBalance, t);
  // A balance of (1, 0.5, 1) gives weights 1, 2, 1 with mean 4/3, hence factors 0.75, 1.5, 0.75.
  const double w[3] = {1.0 / balance.r, 1.0 / balance.g, 1.0 / balance.b};
  const double mean = (w[0] + w[1] + w[2]) / 3.0;
  const bool exposed = block.GetInt(exposure, t) != 0;
  // With exposure off the white balance is dropped too.
  for (int i = 0; i < 3; ++i) r.colorMultiplier[i] = exposed ? float(e * w[i] / mean) : 1.0f;
  return r;
}

}  // namespace lensik
