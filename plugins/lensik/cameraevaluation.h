// The physical camera's parameters at one time turned into the record that its render rays use:
// lengths in scene units, the lens's image distance, the shutter's open time and the colour
// multiplier of exposure and white balance.
#pragma once

#include "cameraparams.h"
#include "renderer/rendereroptions.h"

#include "host/interval.h"

class IParamBlock2;

namespace lensik {

// What the record depends on besides the parameters.
struct CameraSurroundings {
  RendererOptions renderer;
  // The host tone operator's physical unit; 1500 without a tone operator.
  float physicalUnit = 1500.0f;
  double metersPerUnit = 1.0;
  int frameRate = 30;
};

// The host's surroundings of a camera evaluated at t.
CameraSurroundings currentSurroundings(TimeValue t);

// The record of the camera's parameter block at t. Camera type 3 has no shutter rule of its own
// and takes the still camera's.
CameraParams evaluateCameraParams(IParamBlock2& block, TimeValue t, const CameraSurroundings& surroundings);

}  // namespace lensik
