// The physical camera's parameter block: parameter ids, the block's description and the
// white-balance presets.
#pragma once

#include "host/color.h"
#include "host/paramdef.h"

#include <vector>

class ClassDesc2;
class ParamBlockDesc2;

namespace lensik {

namespace params {
enum : ParamID {
  film_width,
  focal_length,
  f_number,
  zoom_factor,
  distortion,
  target_distance,
  focus_distance,
  specify_focus,
  targeted,
  dof_display_thresh,
  exposure,
  vignetting,
  shutter_speed,
  type,
  shutter_angle,
  latency,
  ISO,
  shutter_offset,
  lens_shift,
  whiteBalance,
  use_blades,
  blades_number,
  blades_rotation,
  center_bias,
  anisotropy,
  use_dof,
  use_moblur,
  subdivs,
  distortion_type,
  lens_shift_auto,
  environment_near,
  environment_far,
  clip_on,
  clip_near,
  clip_far,
  horizon_on,
  legacy_ISO,
  whiteBalance_preset,
  systemLightingUnits,
  count
};
}  // namespace params

// Shutter rules of parameter type.
enum CameraType { stillCamera = 0, movieCamera = 1, videoCamera = 2 };

// The block's id and the object's reference that holds it.
constexpr BlockID cameraBlockId = 0;
constexpr int cameraBlockRef = 0;

// The rollouts (dialog resource ids, in map order) and the string table.
constexpr int basicDialogId = 101, bokehDialogId = 102, samplingDialogId = 103, miscDialogId = 104;
constexpr int guessShiftButtonId = 1075;
enum StringId {
  basicTitleString = 1,
  stillCamString,
  movieCamString,
  videoCamString,
  bokehTitleString,
  samplingTitleString,
  quadraticString,
  cubicString,
  miscTitleString,
  customString,
  neutralString,
  daylightString,
};

// The rollouts in map order: dialog resource and title string.
struct Rollout {
  int dialogId;
  int titleString;
};
constexpr int rolloutCount = 4;
constexpr Rollout rollouts[rolloutCount] = {{basicDialogId, basicTitleString},
                                            {bokehDialogId, bokehTitleString},
                                            {samplingDialogId, samplingTitleString},
                                            {miscDialogId, miscTitleString}};
// Labels of the Basic rollout that the enabling rules switch with their parameters.
constexpr int targetedLabelId = 1006, targetDistanceLabelId = 1020, shutterSpeedLabelId = 1033,
              shutterAngleLabelId = 1037, latencyLabelId = 1040, shutterOffsetLabelId = 1046;

// The block's description, owned by the class descriptor cd; made on the first call.
ParamBlockDesc2& physicalCameraBlockDesc(ClassDesc2* cd);
// The parameters that rollout map shows, in block order.
const std::vector<ParamID>& rolloutParams(int map);

// White-balance presets by index: 0 Custom (leaves the colour), 1 Neutral, 2 Daylight.
constexpr int whiteBalancePresetCount = 3;
::Color whiteBalancePreset(int index);

}  // namespace lensik
